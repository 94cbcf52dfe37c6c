#include "platform/plugins/printing_plugin.h"

#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryFile>
#include <memory>

#include "platform/plugins/plugin_args.h"

namespace velmora::plugins {

using velmora::embedding::Responder;

namespace {

// Pages are rasterised for the printer; more than this adds size, not quality.
constexpr double kMaxDpi = 300.0;

PrintDialog& dialogSlot() {
  static PrintDialog dialog;
  return dialog;
}

void systemDialog(QPrinter* printer, QWidget* parent, std::function<void(bool)> done) {
  auto* dialog = new QPrintDialog(printer, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [done](int result) { done(result == QDialog::Accepted); });
  dialog->open();
}

struct PrintJob {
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

// Draws the chosen pages, each scaled to fit the printable page and centred.
QString render(PrintJob& job) {
  QPrinter& printer = job.printer;
  const int count = job.document.pageCount();
  int first = 0, last = count - 1;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    first = qBound(0, printer.fromPage() - 1, count - 1);
    last = qBound(first, printer.toPage() - 1, count - 1);
  }
  QPainter painter;
  if (!painter.begin(&printer)) return QStringLiteral("The printer could not be started.");
  const double dpi = qMin(double(printer.resolution()), kMaxDpi);
  for (int i = first; i <= last; ++i) {
    if (i > first && !printer.newPage()) return QStringLiteral("The printer stopped.");
    const QSizeF points = job.document.pagePointSize(i);
    const QSize pixels = (points * dpi / 72.0).toSize().expandedTo(QSize(1, 1));
    QImage image = job.document.render(i, pixels);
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

void printPdf(QWidget* parent, const Json& args, const Responder& reply) {
  const QString name = textArg(args, "name");
  const QByteArray pdf = base64Arg(args, "pdf");
  auto job = std::make_shared<PrintJob>();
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
    const QString failure = render(*job);
    if (failure.isEmpty())
      reply.success(true);
    else
      reply.error("print-failed", failure);
  });
}

}  // namespace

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
