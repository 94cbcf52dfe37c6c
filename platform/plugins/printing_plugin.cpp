#include "platform/plugins/printing_plugin.h"

#include <QFutureWatcher>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageRanges>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>

#include "platform/plugins/plugin_args.h"
#include "platform/plugins/written_file.h"

namespace velmora::plugins {

using velmora::embedding::Responder;

namespace {

// Pages are rasterised for the printer; more than this adds size, not quality.
constexpr double kMaxDpi = 300.0;

PrintDialog& dialogSlot() {
  static PrintDialog dialog;
  return dialog;
}

// The print system's own options of a job, as the dialog hands them to it: key, value, key, ...
const auto kSystemOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Keeps the dialog's free "Pages" range ("1-2,4") usable. The dialog leaves it to the print
// system, and so offers it only for a printer; the pages are picked here instead, as for "from
// ... to", so the range works for a file too and is not applied a second time to the pages
// already picked.
class FreePageRange : public QObject {
 public:
  FreePageRange(QRadioButton* choice, QLineEdit* pages, QObject* parent)
      : QObject(parent), choice_(choice), pages_(pages) {
    choice_->installEventFilter(this);
    choice_->setEnabled(true);
    QObject::connect(choice_, &QAbstractButton::toggled, pages_, &QWidget::setEnabled);
    pages_->setEnabled(choice_->isChecked());
  }
  // Why the pages typed cannot be printed, when they were chosen; empty when they can.
  QString refusal(int count) const {
    if (!chosen()) return {};
    return pageChoice(pages_->text(), count).refusal;
  }
  QLineEdit* field() const { return pages_; }
  // After the dialog was accepted: the printer prints the pages typed, when they were chosen.
  void apply(QPrinter* printer, int count) const {
    if (!chosen()) return;
    const PageChoice typed = pageChoice(pages_->text(), count);
    if (!typed.refusal.isEmpty()) return;
    QPageRanges ranges;
    for (const auto& [from, to] : typed.ranges) ranges.addRange(from, to);
    if (QPrintEngine* engine = printer->printEngine()) {
      QStringList options = engine->property(kSystemOptions).toStringList();
      for (qsizetype i = 0; i + 1 < options.size();) {
        if (options[i] == QLatin1String("page-ranges"))
          options.remove(i, 2);
        else
          i += 2;
      }
      engine->setProperty(kSystemOptions, options);
    }
    printer->setPrintRange(QPrinter::PageRange);
    printer->setPageRanges(ranges);
  }

 protected:
  // Only an enabled change is looked at: the other events include those the button gets while it
  // is being destroyed, when it may no longer be taken for a radio button.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::EnabledChange && o == choice_ && !choice_->isEnabled())
      choice_->setEnabled(true);
    return QObject::eventFilter(o, e);
  }

 private:
  bool chosen() const { return choice_ && pages_ && choice_->isChecked(); }

  QPointer<QRadioButton> choice_;
  QPointer<QLineEdit> pages_;
};

// The system dialog, which stays open on pages that cannot be printed and says why.
class CheckedPrintDialog : public QPrintDialog {
 public:
  CheckedPrintDialog(QPrinter* printer, int count, QWidget* parent)
      : QPrintDialog(printer, parent), count_(count) {}
  void setRange(FreePageRange* range) { range_ = range; }

  void accept() override {
    const QString refusal = range_ ? range_->refusal(count_) : QString();
    if (refusal.isEmpty()) return QPrintDialog::accept();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Pages"), refusal,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("pagesRefused"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    QPointer<QLineEdit> field = range_->field();
    QObject::connect(box, &QDialog::finished, this, [field] {
      if (!field) return;
      field->setFocus(Qt::OtherFocusReason);
      field->deselect();
      field->end(false);
    });
    box->open();
  }

 private:
  int count_;
  QPointer<FreePageRange> range_;
};

void systemDialog(QPrinter* printer, QWidget* parent, std::function<void(bool)> done) {
  const int count = std::max(printer->toPage(), 1);  // the job's pages, set before the dialog
  auto* dialog = new CheckedPrintDialog(printer, count, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog->setMinMax(1, count);
  FreePageRange* range = nullptr;
  auto* choice = dialog->findChild<QRadioButton*>(QStringLiteral("pagesRadioButton"));
  auto* pages = dialog->findChild<QLineEdit*>(QStringLiteral("pagesLineEdit"));
  if (choice && pages) range = new FreePageRange(choice, pages, dialog);
  dialog->setRange(range);
  QObject::connect(dialog, &QDialog::finished, dialog, [done, range, printer, count](int result) {
    const bool accepted = result == QDialog::Accepted;
    if (accepted && range) range->apply(printer, count);
    done(accepted);
  });
  dialog->open();
}

struct PrintJob {
  QByteArray pdf;
  QTemporaryFile file;
  QPdfDocument document;
  QPrinter printer{QPrinter::HighResolution};
};

QPageLayout layoutFor(QSizeF points) {
  const bool landscape = points.width() > points.height();
  QPageSize size(landscape ? points.transposed() : points, QPageSize::Point, QString(),
                 QPageSize::FuzzyMatch);
  return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

// The pages (from 0) the dialog chose among `count`; a range past the end gives the last page.
std::vector<int> chosenPages(const QPrinter& printer, int count) {
  const QPageRanges ranges = printer.pageRanges();
  const bool all = printer.printRange() != QPrinter::PageRange || ranges.isEmpty();
  std::vector<int> pages;
  for (int i = 0; i < count; ++i)
    if (all || ranges.contains(i + 1)) pages.push_back(i);
  if (pages.empty() && count > 0) pages.push_back(count - 1);
  return pages;
}

// The given pages (from 0) of a PDF as a PDF of their own: the same page objects, text and
// document information (title, author, creator), without the other pages. None when the bytes
// cannot be read.
std::optional<QByteArray> pagesOf(const QByteArray& pdf, const std::vector<int>& kept) {
  try {
    QPDF doc;
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("document", pdf.constData(), size_t(pdf.size()));
    QPDFPageDocumentHelper pages(doc);
    const std::vector<QPDFPageObjectHelper> all = pages.getAllPages();
    for (int i = int(all.size()) - 1; i >= 0; --i)
      if (std::find(kept.begin(), kept.end(), i) == kept.end()) pages.removePage(all[size_t(i)]);
    QPDFWriter writer(doc);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), qsizetype(out->getSize()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Draws the chosen pages, each scaled to fit the printable page and centred. Runs on a worker
// (about a second a page): it reads the document through its own copy, and only it paints on
// the job's printer until it returns.
QString paint(PrintJob& job) {
  QPdfDocument document;
  if (document.load(job.file.fileName()) != QPdfDocument::Error::None)
    return QStringLiteral("The document could not be read.");
  QPrinter& printer = job.printer;
  const std::vector<int> pages = chosenPages(printer, document.pageCount());
  QPainter painter;
  if (!painter.begin(&printer)) return QStringLiteral("The printer could not be started.");
  const double dpi = qMin(double(printer.resolution()), kMaxDpi);
  for (int i : pages) {
    if (i != pages.front() && !printer.newPage()) return QStringLiteral("The printer stopped.");
    const QSizeF points = document.pagePointSize(i);
    const QSize pixels = (points * dpi / 72.0).toSize().expandedTo(QSize(1, 1));
    QImage image = document.render(i, pixels);
    if (image.isNull()) return QStringLiteral("A page could not be drawn.");
    const QRectF area = printer.pageLayout().fullRectPixels(printer.resolution());
    QSizeF target = points.scaled(area.size(), Qt::KeepAspectRatio);
    QRectF rect(QPointF(area.x() + (area.width() - target.width()) / 2,
                        area.y() + (area.height() - target.height()) / 2),
                target);
    painter.drawImage(rect, image);
  }
  painter.end();
  return {};
}

QString render(PrintJob& job) {
  const QString failure = paint(job);
  // The printer says nothing when its file could not be written (a full disk leaves it empty):
  // a file that is not whole goes, and the user is told why.
  const QString file = job.printer.outputFileName();
  if (file.isEmpty() || (failure.isEmpty() && wholePdf(file))) return failure;
  QFile::remove(file);
  return QStringLiteral("The file could not be written: %1.").arg(whyNotWritten(file, failure));
}

// "Print to file" gets the document itself, so that its text can be searched and copied and its
// title and creator stay: every page as it is, a page range as a PDF of those pages. Only paper
// is drawn through page pictures.
bool toFile(const QPrinter& printer) {
  return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
         (printer.printRange() == QPrinter::AllPages ||
          printer.printRange() == QPrinter::PageRange);
}

// Runs `work` on a worker, so neither a slow disk nor drawing pages holds the window, and
// answers on the UI thread with its error text (empty: done). The job is let go of there too: its
// document and file belong to the UI thread.
void onWorker(std::function<QString()> work, Responder reply, std::shared_ptr<PrintJob> job) {
  auto* watcher = new QFutureWatcher<QString>;
  QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher, [watcher, reply, job] {
    const QString failure = watcher->result();
    watcher->deleteLater();
    if (failure.isEmpty())
      reply.success(true);
    else
      reply.error("print-failed", failure);
  });
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// The file appears whole or not at all.
QString writeFile(const QByteArray& pdf, const QString& path) {
  const QString failure = writeWhole(path, pdf);
  return failure.isEmpty() ? QString()
                           : QStringLiteral("The file could not be written: %1.").arg(failure);
}

void printPdf(QWidget* parent, const Json& args, const Responder& reply) {
  const QString name = textArg(args, "name");
  const QByteArray pdf = base64Arg(args, "pdf");
  auto job = std::make_shared<PrintJob>();
  job->pdf = pdf;
  if (!job->file.open() || job->file.write(pdf) != pdf.size() || !job->file.flush())
    return reply.error("print-failed", QStringLiteral("The document could not be prepared."));
  if (job->document.load(job->file.fileName()) != QPdfDocument::Error::None ||
      job->document.pageCount() < 1)
    return reply.error("bad-pdf", QStringLiteral("The document could not be read."));

  job->printer.setDocName(name);
  job->printer.setPageLayout(layoutFor(job->document.pagePointSize(0)));
  job->printer.setFullPage(true);
  job->printer.setFromTo(1, job->document.pageCount());
  job->printer.setPrintRange(QPrinter::AllPages);

  const PrintDialog& dialog = dialogSlot();
  (dialog ? dialog : PrintDialog(systemDialog))(&job->printer, parent, [job, reply](bool accepted) {
    if (!accepted) return reply.success(false);
    if (toFile(job->printer)) {
      const std::vector<int> pages = chosenPages(job->printer, job->document.pageCount());
      const bool whole = int(pages.size()) == job->document.pageCount();
      return onWorker(
          [pdf = job->pdf, path = job->printer.outputFileName(), whole, pages] {
            if (whole) return writeFile(pdf, path);
            const std::optional<QByteArray> range = pagesOf(pdf, pages);
            if (!range) return QStringLiteral("The pages could not be copied from the document.");
            return writeFile(*range, path);
          },
          reply, job);
    }
    onWorker([raw = job.get()] { return render(*raw); }, reply, job);
  });
}

}  // namespace

PageChoice pageChoice(const QString& typed, int count) {
  static const QRegularExpression kPart(QStringLiteral(R"(^\s*(\d+)\s*(?:(-)\s*(\d*)\s*)?$)"));
  const QString example = QStringLiteral(" Type pages as 1-3, 5 or 2- (page 2 to the end).");
  PageChoice c;
  const auto refuse = [&c](QString why) {
    c.ranges.clear();
    c.refusal = std::move(why);
    return c;
  };
  if (typed.trimmed().isEmpty()) return refuse(QStringLiteral("No pages were typed.") + example);
  for (const QString& part : typed.split(QLatin1Char(','))) {
    const QRegularExpressionMatch m = kPart.match(part);
    if (!m.hasMatch())
      return refuse(
          QStringLiteral("\"%1\" is not a page or a range of pages.").arg(part.trimmed()) +
          example);
    // More digits than a number holds read as a page past the end.
    const auto page = [](const QString& digits) {
      bool ok = false;
      const qint64 n = digits.toLongLong(&ok);
      return ok ? n : std::numeric_limits<qint64>::max();
    };
    const qint64 from = page(m.captured(1));
    const bool open = m.capturedLength(2) > 0 && m.capturedLength(3) == 0;
    const qint64 to = !m.capturedLength(2) ? from : open ? count : page(m.captured(3));
    if (from == 0 || to == 0)
      return refuse(QStringLiteral("There is no page 0: pages count from 1."));
    const auto pastTheEnd = [&](qint64 page) {
      return refuse(QStringLiteral("The document has %1 page%2: there is no page %3.")
                        .arg(count)
                        .arg(count == 1 ? QString() : QStringLiteral("s"))
                        .arg(page));
    };
    if (from > count) return pastTheEnd(from);
    if (to < from)
      return refuse(QStringLiteral("\"%1\" runs backwards: type it as %2-%3.")
                        .arg(part.trimmed())
                        .arg(to)
                        .arg(from));
    if (to > count) return pastTheEnd(to);
    c.ranges.emplace_back(int(from), int(to));
  }
  return c;
}

void setPrintDialog(PrintDialog dialog) { dialogSlot() = std::move(dialog); }

void registerPrinting(velmora::embedding::PluginRegistrar* registrar) {
  registrar->messenger()->setHandler(
      QStringLiteral("velmora/printing"),
      [registrar](const QString& method, const Json& args, const Responder& reply) {
        if (method == QLatin1String("printPdf"))
          printPdf(registrar->view(), args, reply);
        else
          reply.notImplemented();
      });
}

}  // namespace velmora::plugins
