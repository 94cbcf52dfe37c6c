// One keystroke in a warranty input through the real warranty tab (story, check, advice, tips,
// highlights and the repaint), on a story of about 2,000 characters, beside the bare story
// engine functions the keystroke recomputes. Counter "x_engine" is the ratio.
// One keystroke at the end of a 20,000-character "What failed, in your words", and of one as long
// as a box takes (100,000), against one at the end of a 200-character one in the same run:
// counter "x_200" is the ratio.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <chrono>
#include <memory>

#include "app/records/data.h"
#include "app/records/limits.h"
#include "app/story/intel.h"
#include "app/story/quick.h"
#include "app/story/story.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/workspace/warranty_tab.h"
#include "bench/screen_bench.h"
#include "bench/warranty_claim.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Everything the tab recomputes for one keystroke, as plain function calls.
void engine(const WarrantyInput& w, const QString& vehicle) {
  const QString story = buildWarrantyStory(w, vehicle);
  benchmark::DoNotOptimize(highlight(story));
  const QString quick = quickStory(w.qText, w.caps, vehicle);
  benchmark::DoNotOptimize(highlight(quick));
  benchmark::DoNotOptimize(watchFor(w.qText));
  for (const QString& s : warrantySentences(w.failure)) benchmark::DoNotOptimize(highlight(s));
  benchmark::DoNotOptimize(
      watchFor(w.failure + ' ' + w.causeNote + ' ' + w.concern + ' ' + w.correctionNote));
  for (const OpCode& op : opCodes(w.ops)) benchmark::DoNotOptimize(op.line());
  benchmark::DoNotOptimize(opHours(w.ops));
  benchmark::DoNotOptimize(storyCheck(w));
  benchmark::DoNotOptimize(partAdvice(w));
  benchmark::DoNotOptimize(oemClaimTips(vehicle + ' ' + w.qYear + ' ' + w.qModel, w));
}

void BM_WarrantyTabKeystroke(benchmark::State& state) {
  screenBenchApp();
  AppData& d = AppData::i();
  d.setSaveTimer(std::make_unique<IdleTimer>());
  Ticket t(QStringLiteral("bench"));
  t.vehicle = kVehicle;
  t.w = claimInput();
  t.w.qText = techStory().left(600);
  d.tickets = {t};
  auto tab = std::make_unique<WarrantyTab>(QStringLiteral("bench"));
  tab->resize(1000, 900);
  tab->show();
  QTest::qWait(5);
  Field* field = tab->findChild<QScrollArea*>()->widget()->findChild<Field*>("correctionNote");
  auto* edit = static_cast<QPlainTextEdit*>(field->input());
  edit->setFocus();
  edit->moveCursor(QTextCursor::End);

  double ours = 0, bare = 0;
  bool add = true;
  for (auto _ : state) {
    const auto start = Clock::now();
    QTest::keyClick(edit, add ? Qt::Key_X : Qt::Key_Backspace);
    QCoreApplication::sendPostedEvents();
    tab->repaint();
    const double took = seconds(start);
    add = !add;
    ours += took;
    const auto yard = Clock::now();
    engine(d.tickets[0].w, d.tickets[0].vehicle);
    bare += seconds(yard);
    state.SetIterationTime(took);
  }
  state.counters["story_chars"] = double(tab->storyText().size());
  state.counters["x_engine"] = bare > 0 ? ours / bare : 0;
  tab.reset();
  d.tickets.clear();
}
BENCHMARK(BM_WarrantyTabKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A tab over a job whose failure text is `chars` long, with the cursor at the end of that box
// and the box in view.
struct FailureTab {
  std::unique_ptr<WarrantyTab> tab;
  QPlainTextEdit* edit = nullptr;
  bool add = true;

  explicit FailureTab(const QString& id) {
    tab = std::make_unique<WarrantyTab>(id);
    tab->resize(1000, 900);
    tab->show();
    QTest::qWait(5);
    auto* scroll = tab->findChild<QScrollArea*>();
    Field* field = scroll->widget()->findChild<Field*>("failure");
    edit = static_cast<QPlainTextEdit*>(field->input());
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    scroll->ensureWidgetVisible(field, 0, 200);
    QTest::qWait(5);
  }
  // One key (an x, then its removal), until the tab is repainted.
  double key() {
    const auto start = Clock::now();
    QTest::keyClick(edit, add ? Qt::Key_X : Qt::Key_Backspace);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tab->repaint();
    add = !add;
    return seconds(start);
  }
};

void failureKeystroke(benchmark::State& state, int chars) {
  screenBenchApp();
  AppData& d = AppData::i();
  d.setSaveTimer(std::make_unique<IdleTimer>());
  Ticket shortJob(QStringLiteral("short")), longJob(QStringLiteral("long"));
  for (Ticket* t : {&shortJob, &longJob}) {
    t->vehicle = kVehicle;
    t->w = claimInput();
  }
  shortJob.w.failure = failureOfLength(200);
  longJob.w.failure = failureOfLength(chars);
  d.tickets = {shortJob, longJob};
  FailureTab small(QStringLiteral("short")), large(QStringLiteral("long"));
  double ours = 0, yard = 0;
  for (auto _ : state) {
    const double took = large.key();
    ours += took;
    yard += small.key();
    state.SetIterationTime(took);
  }
  state.counters["x_200"] = yard > 0 ? ours / yard : 0;
  state.counters["wording_lines"] = double(warrantySentences(d.tickets[1].w.failure).size());
  small.tab.reset();
  large.tab.reset();
  d.tickets.clear();
}
void BM_WarrantyFailureKeystroke20k(benchmark::State& state) { failureKeystroke(state, 20000); }
BENCHMARK(BM_WarrantyFailureKeystroke20k)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_WarrantyFailureKeystrokeAtTheCap(benchmark::State& state) {
  failureKeystroke(state, kMaxFieldLength);
}
BENCHMARK(BM_WarrantyFailureKeystrokeAtTheCap)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
