/*
 * Tests four platform plugins (file picking, printing, URL launching, sharing) registered on one
 * Messenger and called through the application-side proxies, whose results carry ok(), value and
 * error. Every system dialog or opener is replaced through a setter hook, so a test can answer it
 * directly; TearDown clears the hooks and the platform messenger again. Some printing tests
 * instead drive the real QPrintDialog from a zero-delay timer that runs while the print call
 * waits. Printed files are inspected with the pdftotext and pdfinfo command-line tools. The pure
 * helpers for page ranges, file names and name filters are tested on their own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "platform/clients/platform_channels.h"
#include "platform/embedding/channel.h"
#include "platform/embedding/engine.h"
#include "platform/plugins/file_picker_plugin.h"
#include "platform/plugins/printing_plugin.h"
#include "platform/plugins/share_plugin.h"
#include "platform/plugins/url_launcher_plugin.h"

using namespace velmora::plugins;
using velmora::embedding::Messenger;
using velmora::embedding::PluginRegistrar;

namespace {

// Builds a Letter-sized PDF in memory with a known title and creator, and the text "Page N" on
// page N, so tests can tell from the text which pages were printed.
QByteArray makePdf(int pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setTitle(QStringLiteral("Invoice 1001"));
  writer.setCreator(QStringLiteral("Velmora by Stavenor v0.9.0"));
  writer.setPageSize(QPageSize(QPageSize::Letter));
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    // The painter already starts on the first page, so a new page is only opened before the second
    // and later ones.
    if (i) writer.newPage();
    painter.drawText(QPointF(200, 200), QStringLiteral("Page %1").arg(i + 1));
  }
  // Ending the painter finishes the PDF; before that, bytes is incomplete.
  painter.end();
  return bytes;
}

// The four plugins on one messenger, reached through the application's proxies.
class PluginsTest : public ::testing::Test {
 protected:
  // Each plugin gets its own registrar on the shared messenger. The view callback supplies the
  // parent for dialogs, which PrintsThePdfToAFilePrinterWithTheJobName checks is &view. The
  // platform messenger is set last, once every plugin is registered.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    for (auto reg : {registerFilePicker, registerPrinting, registerUrlLauncher, registerSharing}) {
      registrars.push_back(std::make_unique<PluginRegistrar>(QStringLiteral("test"), &messenger,
                                                             [this] { return &view; }));
      reg(registrars.back().get());
    }
    setPlatformMessenger(&messenger);
  }
  // The hooks capture each test's locals by reference, so they must be cleared before those locals
  // go away and before the next test runs.
  void TearDown() override {
    setPlatformMessenger(nullptr);
    setOpenFileDialog({});
    setPrintDialog({});
    setUrlOpener({});
    setShareDialogs({}, {});
  }
  QString path(const QString& name) const { return dir.filePath(name); }

  // Holds every output file and is removed with the fixture.
  QTemporaryDir dir;
  QWidget view;
  Messenger messenger;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars;
};

TEST_F(PluginsTest, PrintsThePdfToAFilePrinterWithTheJobName) {
  const QString out = path("printed.pdf");
  QString jobName;
  QWidget* dialogParent = nullptr;
  // The hook sees the QPrinter the plugin prepared, with the job name already set, and redirects
  // it to a PDF file before confirming.
  setPrintDialog([&](QPrinter* printer, QWidget* parent, std::function<void(bool)> done) {
    jobName = printer->docName();
    dialogParent = parent;
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(out);
    done(true);
  });
  // value is true when the job was printed and false when the dialog was cancelled (see
  // PrintCancelledOrUnreadable).
  auto result = QCoro::waitFor(Printing::printPdf(makePdf(3), "RO-5001.pdf"));
  ASSERT_TRUE(result.ok()) << result.error.toStdString();
  EXPECT_TRUE(result.value);
  EXPECT_EQ(jobName, "RO-5001.pdf");
  EXPECT_EQ(dialogParent, &view);
}

// pdftotext is given "-" so that it writes the text to standard output; pdfinfo prints its fields
// there anyway. Waits up to 30 s for the tool to exit.
QString pdfTool(const QString& tool, const QString& file) {
  QProcess p;
  p.start(tool, tool == QLatin1String("pdftotext") ? QStringList{file, QStringLiteral("-")}
                                                   : QStringList{file});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// "Print to file" keeps the document itself (its text can be found and copied, its title and
// creator stay), for every page and for a page range alike.
TEST_F(PluginsTest, PrintToFileKeepsTheDocumentAlsoForAPageRange) {
  struct Case {
    const char* name;
    QPrinter::PrintRange range;
    int from, to;
    // Whether the printed file must be byte-identical to the input: only when every page is
    // printed.
    bool same;
    QStringList pages;  // the text of the printed pages
  };
  const QByteArray pdf = makePdf(4);
  const QStringList all{"Page 1", "Page 2", "Page 3", "Page 4"};
  for (const Case& c :
       {Case{"all", QPrinter::AllPages, 0, 0, true, all},
        Case{"every page as a range", QPrinter::PageRange, 1, 4, true, all},
        Case{"pages 2 to 3", QPrinter::PageRange, 2, 3, false, {"Page 2", "Page 3"}},
        Case{"page 4", QPrinter::PageRange, 4, 4, false, {"Page 4"}},
        Case{"beyond the end", QPrinter::PageRange, 3, 9, false, {"Page 3", "Page 4"}}}) {
    SCOPED_TRACE(c.name);
    const QString out = path(QStringLiteral("%1.pdf").arg(QLatin1String(c.name)));
    setPrintDialog([&](QPrinter* printer, QWidget*, std::function<void(bool)> done) {
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(out);
      printer->setPrintRange(c.range);
      // From and to are set only for PageRange. The "beyond the end" case asks for 3 to 9 of 4
      // pages and expects pages 3 and 4.
      if (c.range == QPrinter::PageRange) printer->setFromTo(c.from, c.to);
      done(true);
    });
    auto result = QCoro::waitFor(Printing::printPdf(pdf, "x"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray printed = file.readAll();
    EXPECT_EQ(printed == pdf, c.same);
    // the document's own pages: their text, not pictures of them, and no more than the document
    EXPECT_LE(printed.size(), pdf.size() + 2048);
    // Keeps only lines starting with "Page ", so blank lines and page separators do not affect the
    // comparison.
    QStringList text;
    for (const QString& line : pdfTool("pdftotext", out).split('\n'))
      if (line.trimmed().startsWith("Page ")) text << line.trimmed();  // a page starts with \f
    EXPECT_EQ(text, c.pages);
    const QString info = pdfTool("pdfinfo", out);
    // pdfinfo pads field names with spaces to a column, hence " +".
    EXPECT_TRUE(info.contains(QRegularExpression("Title: +Invoice 1001\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Creator: +Velmora by Stavenor v0.9.0\n")));
    EXPECT_TRUE(
        info.contains(QRegularExpression(QStringLiteral("Pages: +%1\\n").arg(c.pages.size()))));
    // The pages keep the size the document was built with (US Letter).
    EXPECT_TRUE(info.contains(QRegularExpression("Page size: +612 x 792 pts")));
  }
}

// The system dialog's free "Pages" range ("1-2,4") is offered for a file too, and prints the
// document's own pages as "from ... to" does.
TEST_F(PluginsTest, TheDialogsPagesRangePrintsThosePages) {
  const QString out = path("range.pdf");
  bool offered = false;
  // Runs once printPdf has opened the modal dialog and events are being processed; it polls the
  // top-level widgets for a visible QPrintDialog.
  QTimer::singleShot(0, [&] {
    QPrintDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if ((dialog = qobject_cast<QPrintDialog*>(w)) && dialog->isVisible()) return true;
      return false;
    }));
    // The widgets are found by the object names the print dialog gives them; choosing the file
    // printer makes the output go to out.
    auto* printers = dialog->findChild<QComboBox*>("printers");
    ASSERT_TRUE(printers);
    printers->setCurrentIndex(printers->findText("Print to File (PDF)"));
    dialog->findChild<QLineEdit*>("filename")->setText(out);
    auto* pages = dialog->findChild<QRadioButton*>("pagesRadioButton");
    auto* ranges = dialog->findChild<QLineEdit*>("pagesLineEdit");
    ASSERT_TRUE(pages && ranges);
    // Recorded before clicking, since whether the choice is enabled for a file printer is what is
    // tested.
    offered = pages->isEnabled();
    pages->click();
    EXPECT_TRUE(ranges->isEnabled());
    ranges->setText("1-2,4");
    // Accepting closes the dialog and lets printPdf go on; the waitFor below returns once printing
    // is done.
    dialog->accept();
  });
  auto result = QCoro::waitFor(Printing::printPdf(makePdf(5), "x"));
  ASSERT_TRUE(result.ok()) << result.error.toStdString();
  EXPECT_TRUE(result.value);
  EXPECT_TRUE(offered);
  QStringList text;
  for (const QString& line : pdfTool("pdftotext", out).split('\n'))
    if (line.trimmed().startsWith("Page ")) text << line.trimmed();
  // "1-2,4" of five pages gives pages 1, 2 and 4, in that order.
  EXPECT_EQ(text, (QStringList{"Page 1", "Page 2", "Page 4"}));
}

// The pages typed into the dialog: single pages and ranges, "N-" to the end; whatever names no
// page of the document is refused with the reason, never printed whole or cut down.
TEST(PageChoice, PagesOfTheDocumentOrWhyNot) {
  using Ranges = std::vector<std::pair<int, int>>;
  // Each case is checked against a five-page document: the text typed, the ranges expected, and
  // the start of the refusal, which is empty when the text is accepted. For example, "2-" becomes
  // 2 to 5, spaces and leading zeros are accepted ("0004-005" is 4 to 5), and a 20-digit number is
  // refused as a page the document lacks.
  const struct {
    const char* typed;
    Ranges ranges;
    const char* refusal;  // its start; empty when the pages stand
  } cases[] = {
      {"1-2,4", {{1, 2}, {4, 4}}, ""},
      {" 2 - 3 , 5 ", {{2, 3}, {5, 5}}, ""},
      {"2-", {{2, 5}}, ""},
      {"5", {{5, 5}}, ""},
      {"4-2", {}, "\"4-2\" runs backwards: type it as 2-4."},
      {"0", {}, "There is no page 0"},
      {"0-3", {}, "There is no page 0"},
      {"9", {}, "The document has 5 pages: there is no page 9."},
      {"3-9", {}, "The document has 5 pages: there is no page 9."},
      {"6-", {}, "The document has 5 pages: there is no page 6."},
      {"99999999999999999999", {}, "The document has 5 pages"},
      {"0004-005", {{4, 5}}, ""},
      {"abc", {}, "\"abc\" is not a page or a range of pages."},
      {"1,,3", {}, "\"\" is not a page"},
      {"-3", {}, "\"-3\" is not a page"},
      {"1-2-3", {}, "\"1-2-3\" is not a page"},
      {"", {}, "No pages were typed."},
  };
  for (const auto& c : cases) {
    const PageChoice got = pageChoice(QString::fromLatin1(c.typed), 5);
    EXPECT_EQ(got.ranges, c.ranges) << c.typed;
    // A refusal is given exactly when one is expected, and only its start is compared.
    EXPECT_EQ(got.refusal.isEmpty(), !*c.refusal) << c.typed;
    if (*c.refusal)
      EXPECT_TRUE(got.refusal.startsWith(QString::fromLatin1(c.refusal)))
          << c.typed << ": " << got.refusal.toStdString();
  }
  // With one page the message uses the singular "page".
  EXPECT_EQ(pageChoice("2", 1).refusal, "The document has 1 page: there is no page 2.");
}

// Pages the document does not have keep the dialog open with the reason, and nothing is printed;
// corrected, the pages typed are printed.
TEST_F(PluginsTest, TheDialogRefusesPagesTheDocumentDoesNotHave) {
  const QString out = path("refused.pdf");
  QString told;
  bool stayed = false;
  // Types page 9 and accepts; the dialog must show a refusal box and stay open with nothing
  // written. After the box is closed, "2-" is typed and printing goes on.
  QTimer::singleShot(0, [&] {
    QPrintDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if ((dialog = qobject_cast<QPrintDialog*>(w)) && dialog->isVisible()) return true;
      return false;
    }));
    auto* printers = dialog->findChild<QComboBox*>("printers");
    printers->setCurrentIndex(printers->findText("Print to File (PDF)"));
    dialog->findChild<QLineEdit*>("filename")->setText(out);
    dialog->findChild<QRadioButton*>("pagesRadioButton")->click();
    auto* ranges = dialog->findChild<QLineEdit*>("pagesLineEdit");
    ranges->setText("9");
    dialog->accept();
    // The box is a child of the dialog named "pagesRefused"; accept returns before it is shown,
    // hence the wait for it to become visible.
    QWidget* box = dialog->findChild<QWidget*>("pagesRefused");
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }));
    told = box->findChild<QLabel*>("qt_msgbox_label")->text();
    // Checked while the box is still up: the dialog is open and no output file exists yet.
    stayed = dialog->isVisible() && !QFileInfo::exists(out);
    // Called by name because the box is only known as a QWidget; the short wait lets it close
    // before the retry.
    QMetaObject::invokeMethod(box, "accept");
    QTest::qWait(1);
    ranges->setText("2-");
    dialog->accept();
  });
  auto result = QCoro::waitFor(Printing::printPdf(makePdf(5), "x"));
  ASSERT_TRUE(result.ok()) << result.error.toStdString();
  EXPECT_TRUE(result.value);
  EXPECT_EQ(told, "The document has 5 pages: there is no page 9.");
  EXPECT_TRUE(stayed);
  QStringList text;
  for (const QString& line : pdfTool("pdftotext", out).split('\n'))
    if (line.trimmed().startsWith("Page ")) text << line.trimmed();
  // "2-" on five pages prints pages 2 to 5.
  EXPECT_EQ(text, (QStringList{"Page 2", "Page 3", "Page 4", "Page 5"}));
}

TEST_F(PluginsTest, PrintToAFileThatCannotBeWrittenSaysSo) {
  setPrintDialog([&](QPrinter* printer, QWidget*, std::function<void(bool)> done) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    // A folder chain that does not exist inside the temporary folder, so the output file cannot be
    // created.
    printer->setOutputFileName(path("no/such/folder/out.pdf"));
    done(true);
  });
  auto result = QCoro::waitFor(Printing::printPdf(makePdf(1), "x"));
  EXPECT_TRUE(result.error.startsWith("The file could not be written"))
      << result.error.toStdString();
}

// A folder on a full disk: printing to a file there, by the whole document or through page
// pictures, and saving a shared copy there, each say so and leave no file behind.
TEST_F(PluginsTest, APdfThatCannotBeWrittenOnAFullDiskSaysSoAndLeavesNoFile) {
  // Needs root to mount a 256 KB tmpfs on the folder, and is skipped otherwise.
  const QString full = path("full");
  QDir().mkpath(full);
  const QByteArray f = QFile::encodeName(full);
  if (geteuid() != 0 ||
      std::system(("mount -t tmpfs -o size=256k tmpfs '" + f + "' 2>/dev/null").constData()) != 0)
    GTEST_SKIP() << "no small file system can be mounted here";
  {
    QFile filler(full + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    // Fills the file system: first with 4096-byte blocks until a write or flush fails, then the
    // file is reopened for appending and filled byte by byte until the space smaller than one
    // block is used up too.
    for (const qsizetype size : {qsizetype(4096), qsizetype(1)}) {
      const QByteArray block(size, '\0');
      while (filler.write(block) == size && filler.flush()) {
      }
      filler.close();
      ASSERT_TRUE(filler.open(QIODevice::Append));
    }
  }
  const QByteArray pdf = makePdf(3);
  // AllPages and CurrentPage are printed by different routes, and both must fail with the same
  // message and leave no file.
  for (const QPrinter::PrintRange range : {QPrinter::AllPages, QPrinter::CurrentPage}) {
    SCOPED_TRACE(int(range));
    const QString out = full + "/printed.pdf";
    setPrintDialog([&](QPrinter* printer, QWidget*, std::function<void(bool)> done) {
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(out);
      printer->setPrintRange(range);
      done(true);
    });
    auto result = QCoro::waitFor(Printing::printPdf(pdf, "x"));
    EXPECT_EQ(result.error, "The file could not be written: the disk is full.");
    EXPECT_FALSE(QFileInfo::exists(out));
  }
  setShareDialogs([&](const QString&, QWidget*,
                      std::function<void(QString)> done) { done(full + "/shared.pdf"); },
                  {});
  auto shared = QCoro::waitFor(Sharing::sharePdf(pdf, "RO-5001.pdf"));
  EXPECT_TRUE(shared.error.startsWith("Couldn't save RO-5001.pdf: the disk is full."))
      << shared.error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(full + "/shared.pdf"));
  // Lazy unmount, so the temporary folder can be removed even if something still holds the mount.
  std::system(("umount -l '" + f + "'").constData());
}

// A cancelled dialog is not an error: ok() holds and value is false. Bytes that are not a PDF fail
// before any dialog is shown.
TEST_F(PluginsTest, PrintCancelledOrUnreadable) {
  bool asked = false;
  setPrintDialog([&](QPrinter*, QWidget*, std::function<void(bool)> done) {
    asked = true;
    done(false);
  });
  auto cancelled = QCoro::waitFor(Printing::printPdf(makePdf(1), "x"));
  EXPECT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value);
  EXPECT_TRUE(asked);

  asked = false;
  auto junk = QCoro::waitFor(Printing::printPdf("not a pdf at all", "x"));
  EXPECT_EQ(junk.error, "The document could not be read.");
  EXPECT_FALSE(asked);
}

// The suggested path is the cleaned name in the Documents folder. For example, "../../..\\evil/RO
// 1.pdf" has each slash and backslash turned into "_" and its leading dots removed, giving
// "_.._.._evil_RO 1.pdf".
TEST_F(PluginsTest, SharesOneFileUnderItsCleanedNameWhereTheUserSaves) {
  QString suggested;
  const QString chosen = path("chosen.pdf");
  setShareDialogs(
      [&](const QString& suggestion, QWidget*, std::function<void(QString)> done) {
        suggested = suggestion;
        done(chosen);
      },
      {});
  auto result = QCoro::waitFor(Sharing::sharePdf("%PDF-bytes", "../../..\\evil/RO 1.pdf"));
  ASSERT_TRUE(result.ok()) << result.error.toStdString();
  EXPECT_TRUE(result.value);
  EXPECT_EQ(QFileInfo(suggested).fileName(), "_.._.._evil_RO 1.pdf");
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(QFileInfo(suggested).absolutePath(), QDir(docs).absolutePath());
  QFile saved(chosen);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "%PDF-bytes");

  // An empty path from the save dialog counts as a cancel, not a failure.
  setShareDialogs([](const QString&, QWidget*, std::function<void(QString)> done) { done({}); },
                  {});
  auto cancelled = QCoro::waitFor(Sharing::sharePdf("x", "a.pdf"));
  EXPECT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value);
}

// Files are shared by content or copied from a source path. Clashing or unsafe names are renamed:
// "../a.pdf" becomes "_a.pdf", ".." becomes "file", "/etc/passwd" becomes "_etc_passwd", and
// "a.pdf", which already exists, is saved as "a (2).pdf" while the old file keeps "old". An entry
// with no name takes its source file's name.
TEST_F(PluginsTest, SharesSeveralFilesIntoTheChosenFolderOnly) {
  const QString folder = path("out");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile existing(path("out/a.pdf"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();
  QFile photo(path("IMG 1.jpg"));
  ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
  photo.write("jpeg");
  photo.close();

  setShareDialogs(
      {}, [&](const QString&, QWidget*, std::function<void(QString)> done) { done(folder); });
  QList<SharedFile> files = {{"../a.pdf", "one", {}},
                             {"..", "two", {}},
                             {"a.pdf", "four", {}},
                             {"/etc/passwd", "three", {}},
                             {"", {}, photo.fileName()}};
  auto result = QCoro::waitFor(Sharing::shareFiles(files));
  ASSERT_TRUE(result.ok()) << result.error.toStdString();
  EXPECT_TRUE(result.value);

  QStringList names = QDir(folder).entryList(QDir::Files);
  names.sort();
  EXPECT_EQ(names,
            (QStringList{"IMG 1.jpg", "_a.pdf", "_etc_passwd", "a (2).pdf", "a.pdf", "file"}));
  auto content = [&](const QString& name) {
    QFile f(QDir(folder).filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
  };
  EXPECT_EQ(content("a.pdf"), "old");
  EXPECT_EQ(content("a (2).pdf"), "four");
  EXPECT_EQ(content("_a.pdf"), "one");
  EXPECT_EQ(content("file"), "two");
  EXPECT_EQ(content("IMG 1.jpg"), "jpeg");
  // Nothing landed beside the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"IMG 1.jpg"});

  // A source file that cannot be read fails the whole share, and the error names the file as it
  // was given, not its source path.
  files = {{"x.jpg", {}, path("missing.jpg")}, {"y.pdf", "y", {}}};
  EXPECT_EQ(QCoro::waitFor(Sharing::shareFiles(files)).error, "Couldn't read x.jpg.");
}

TEST(CleanFileNameTest, KeepsOnlyAPlainName) {
  // Slashes, backslashes, colons, control characters and wildcards become "_"; leading dots and
  // surrounding spaces are removed; a name left empty becomes "file"; and a reserved device name
  // such as "CON" gets a leading "_".
  const std::pair<const char*, const char*> cases[] = {
      {"RO-5001-2019-Honda-Civic.pdf", "RO-5001-2019-Honda-Civic.pdf"},
      {"../../x.pdf", "_.._x.pdf"},
      {"..\\..\\x.pdf", "_.._x.pdf"},
      {"C:\\Windows\\win.ini", "C__Windows_win.ini"},
      {"..", "file"},
      {"", "file"},
      {" .hidden ", "hidden"},
      {"a\nb\tc.pdf", "a_b_c.pdf"},
      {"CON.pdf", "_CON.pdf"},
      {"what?*.pdf", "what__.pdf"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(cleanFileName(QString::fromUtf8(in)), out) << in;
  // A 504-character name is cut to at most 180 characters and keeps its extension.
  const QString longName = cleanFileName(QString(500, QLatin1Char('a')) + ".pdf");
  EXPECT_LE(longName.size(), 180);
  EXPECT_TRUE(longName.endsWith(".pdf"));
}

TEST_F(PluginsTest, OpensOnlyWebMailTextAndPhoneLinks) {
  QList<QUrl> opened;
  setUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return url.scheme() != "sms";  // pretend nothing handles texts
  });
  struct Case {
    const char* url;
    bool refused;
    bool opened;
  };
  // Web, mail, phone and text links are passed on (schemes are matched case-insensitively, and
  // mail may leave out the recipient). Any other scheme, a web link with no host, mail with "//"
  // and empty mail or phone links are refused without reaching the opener. A text link that no
  // application handles is ok() with value false.
  const Case cases[] = {
      {"https://example.com/google-signin.html?port=5&state=x", false, true},
      {"HTTP://example.com", false, true},
      {"mailto:a@b.com?body=Hello+there", false, true},
      {"mailto:?subject=Notes&body=Hi%20there", false, true},  // the user picks the recipient
      {"tel:+15551234", false, true},
      {"sms:5551234?body=Hi", false, false},
      {"file:///etc/passwd", true, false},
      {"javascript:alert(1)", true, false},
      {"/usr/bin/xterm", true, false},
      {"ftp://example.com/x", true, false},
      {"https://", true, false},
      {"mailto://evil.example", true, false},
      {"mailto://evil.example?subject=x", true, false},
      {"mailto:", true, false},
      {"tel:", true, false},
      {"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    opened.clear();
    auto result = QCoro::waitFor(UrlLauncher::launch(c.url));
    EXPECT_EQ(result.ok(), !c.refused);
    EXPECT_EQ(result.value, c.opened);
    EXPECT_EQ(opened.size(), c.refused ? 0 : 1);
    if (c.refused) {
      EXPECT_EQ(result.error, "That link can't be opened.");
    }
  }
}

// A type group becomes one name filter listing each extension in lower and upper case. pickImages
// asks for several files, while pickVideo asks for one with *.mp4 offered. An empty answer is ok()
// with an empty value.
TEST_F(PluginsTest, FilePickerAsksWithTypeGroupsAndAnswersThePick) {
  OpenFileRequest asked;
  QStringList answer;
  setOpenFileDialog(
      [&](const OpenFileRequest& request, QWidget*, std::function<void(QStringList)> done) {
        asked = request;
        done(answer);
      });

  answer = {"/pics/logo.png"};
  auto logo = QCoro::waitFor(
      FilePicker::openFile({{"Images", {"image/png", "image/jpeg"}, {"png", "jpg", "jpeg"}}}));
  EXPECT_EQ(logo.value, "/pics/logo.png");
  EXPECT_FALSE(asked.multiple);
  EXPECT_EQ(asked.nameFilters, QStringList{"Images (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)"});

  answer = {"/p/2.jpg", "/p/1.jpg"};
  auto photos = QCoro::waitFor(FilePicker::pickImages());
  EXPECT_EQ(photos.value, answer);
  EXPECT_TRUE(asked.multiple);

  answer = {};
  auto video = QCoro::waitFor(FilePicker::pickVideo());
  EXPECT_TRUE(video.ok());
  EXPECT_TRUE(video.value.isEmpty());
  EXPECT_FALSE(asked.multiple);
  EXPECT_TRUE(asked.nameFilters.first().contains("*.mp4"));
}

// The picker opens in the standard folder when there is one, else at home: a folder that does not
// exist would be typed into the dialog's file name box.
TEST_F(PluginsTest, FilePickerStartsInAFolderThatExists) {
  // HOME and XDG_CONFIG_HOME are pointed at the temporary folder and restored at the end, so later
  // tests see the real values.
  const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
  const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  qputenv("HOME", dir.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", path("config").toUtf8());  // no user-dirs file: the plain names
  OpenFileRequest asked;
  setOpenFileDialog(
      [&](const OpenFileRequest& request, QWidget*, std::function<void(QStringList)> done) {
        asked = request;
        done({});
      });
  QCoro::waitFor(FilePicker::pickImages());
  // Without a Pictures folder the picker starts at home; once one exists, it starts there.
  EXPECT_EQ(asked.startFolder, dir.path());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Pictures")));
  QCoro::waitFor(FilePicker::pickImages());
  EXPECT_EQ(asked.startFolder, path("Pictures"));
  qputenv("HOME", home);
  if (hadConfig)
    qputenv("XDG_CONFIG_HOME", config);
  else
    qunsetenv("XDG_CONFIG_HOME");
}

// ";" and parentheses are dropped from the label, "*" is removed from patterns ("p*ng" gives png),
// a leading dot is dropped and the case is normalised (".JPG" gives jpg), and "../" is discarded.
// With nothing given the filter is "Files (*)", and a MIME type alone yields its extension.
TEST(NameFilterTest, CleansLabelsAndPatterns) {
  EXPECT_EQ(nameFilter("Evil;;(x)", {}, {"p*ng", ".JPG", "../"}),
            "Evilx (*.png *.PNG *.jpg *.JPG)");
  EXPECT_EQ(nameFilter("", {}, {}), "Files (*)");
  EXPECT_TRUE(nameFilter("PDF", {"application/pdf"}, {}).contains("*.pdf"));
}

TEST(PlatformChannelsTest, WithoutAnEngineEveryCallSaysNotAvailable) {
  setPlatformMessenger(nullptr);
  // With no messenger, every proxy call fails with the same message instead of waiting.
  EXPECT_EQ(QCoro::waitFor(UrlLauncher::launch("https://example.com")).error,
            "Not available on this device.");
  auto messenger = std::make_unique<Messenger>();
  setPlatformMessenger(messenger.get());
  messenger.reset();  // the engine ended
  // Destroying the messenger clears the platform messenger by itself, so proxies never reach a
  // destroyed one.
  EXPECT_EQ(platformMessenger(), nullptr);
  EXPECT_FALSE(QCoro::waitFor(Sharing::sharePdf("x", "y.pdf")).ok());
}

}  // namespace
