#pragma once

// Checks a finished PDF from the outside with poppler-utils.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class PdfFile {
 public:
  explicit PdfFile(const QByteArray& bytes) {
    path_ = dir_.filePath("doc.pdf");
    QFile f(path_);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    // VELMORA_KEEP_PDFS=<folder> keeps a copy of every checked document for a look.
    const QString keep = qEnvironmentVariable("VELMORA_KEEP_PDFS");
    if (!keep.isEmpty()) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      QString name = info ? QString("%1.%2").arg(info->test_suite_name(), info->name()) : "doc";
      for (int i = 1; QFile::exists(keep + "/" + name + ".pdf"); ++i)
        name = name.section('~', 0, 0) + "~" + QString::number(i);
      QFile::copy(path_, keep + "/" + name + ".pdf");
    }
  }

  // Output of a poppler tool run on the file.
  QString run(const QString& tool, QStringList args = {}) const {
    QProcess p;
    args << path_;
    if (tool == "pdftotext") args << "-";
    p.start(tool, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  QString info() const { return run("pdfinfo"); }
  QString infoField(const QString& name) const {
    for (const QString& line : info().split('\n'))
      if (line.startsWith(name + ":")) return line.mid(name.size() + 1).trimmed();
    return {};
  }
  int pages() const { return infoField("Pages").toInt(); }
  QString fonts() const { return run("pdffonts"); }
  // The text of one page (from 1), laid out as on the page.
  QString page(int n) const {
    return run("pdftotext", {"-layout", "-f", QString::number(n), "-l", QString::number(n)});
  }
  QString text() const { return run("pdftotext", {"-layout"}); }
  // Page n rendered at `dpi`.
  QImage render(int n, int dpi = 72) const {
    const QString out = dir_.filePath("page");
    QProcess p;
    p.start("pdftoppm", {"-png", "-r", QString::number(dpi), "-f", QString::number(n), "-l",
                         QString::number(n), "-singlefile", path_, out});
    p.waitForFinished(60000);
    return QImage(out + ".png");
  }
  QString path() const { return path_; }

 private:
  QTemporaryDir dir_;
  QString path_;
};

// Text with runs of spaces squeezed to one, for comparing layout-mode output.
inline QString squeezed(const QString& s) { return s.simplified(); }
