// Building documents: the full inspection report with twelve 4000 x 3000 photos, and the
// other documents of the same job.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "app/documents/pdfs.h"
#include "tests/documents/doc_fixtures.h"

namespace {

// Shared fixture: twelve 4000 x 3000 JPEG photos written to a temporary media folder and spread
// over one job, so the report places photos in three parts of the job.
struct Setup {
  QTemporaryDir dir;
  QString media;
  Ticket job;
  Shop shop = fixtures::shop();

  // The job is built here without a media folder, then rebuilt at the end of the constructor once
  // the photos exist.
  Setup() : job(fixtures::fullJob(QString())) {
    media = dir.filePath("velmora_media");
    QDir().mkpath(media);
    // The media folder is set before any photo is written or the job is rebuilt.
    setMediaFolderForTests(media);
    const QColor colours[] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::yellow};
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
      const QString path = QDir(media).filePath(QStringLiteral("photo%1.jpg").arg(i));
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      // The colours cycle every four photos: 0 red, 1 blue, 2 dark green, 3 yellow, 4 red again.
      f.write(fixtures::encoded(fixtures::photo(4000, 3000, colours[i % 4]), "JPG", 90));
      paths << path;
    }
    // The twelve photos are split: 0 to 5 on the job, 6 to 8 on the third recommendation, and 9 to
    // 11 on the Front walk-around spot.
    job = fixtures::fullJob(media);
    job.photos = paths.mid(0, 6);
    job.recs[2].media = paths.mid(6, 3);
    job.walk.clear();
    job.walk.set("Front", paths.mid(9, 3));
  }
};

// The function-local static encodes the photos once, on the first call before any timed loop, and
// all three benchmarks share them.
Setup& setup() {
  static Setup s;
  return s;
}

void BM_InspectionTwelvePhotos(benchmark::State& state) {
  Setup& s = setup();
  qint64 bytes = 0;
  for (auto _ : state) {
    const QByteArray pdf = buildInspectionPdf(s.job, s.shop).bytes;
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.constData());
  }
  state.counters["pdf_bytes"] = double(bytes);
}
BENCHMARK(BM_InspectionTwelvePhotos)->Unit(benchmark::kMillisecond);

void BM_RepairOrder(benchmark::State& state) {
  Setup& s = setup();
  qint64 bytes = 0;
  for (auto _ : state) bytes = buildRoPdf(s.job, s.shop).bytes.size();
  state.counters["pdf_bytes"] = double(bytes);
}
BENCHMARK(BM_RepairOrder)->Unit(benchmark::kMillisecond);

void BM_InvoiceHundredLines(benchmark::State& state) {
  Setup& s = setup();
  // This copy keeps the added lines off the shared job that the other benchmarks use.
  Ticket t = s.job;
  // These are 100 part lines, each of quantity 2 at 9.99, added to the job's own lines.
  for (int i = 0; i < 100; ++i)
    t.lines << Line("part", QString::number(i), QStringLiteral("Part number %1").arg(i), "P-1", 2,
                    9.99);
  qint64 bytes = 0;
  for (auto _ : state) bytes = buildInvoicePdf(t, s.shop).bytes.size();
  state.counters["pdf_bytes"] = double(bytes);
}
BENCHMARK(BM_InvoiceHundredLines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // This has to be set before the application is built, so the benchmarks run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // image plugins
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
