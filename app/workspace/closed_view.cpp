// The read-only view of a checked-out job: the closed banner, the repair order summary with its
// documents, the authorisations taken, and the corrections, the one thing that can be added.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/documents/pdfs.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/workspace/job_common.h"
#include "app/workspace/payments.h"
#include "app/workspace/signature_pad.h"
#include "app/workspace/ticket_page.h"

namespace {

// The separator between the customer and the miles.
const QString kDot = QStringLiteral("  ·  ");

using DocMaker = QCoro::Task<pdf::BuildResult> (*)(Ticket, Shop);

// Reads the job by id when the document is asked for (nothing when it is gone).
QCoro::Task<pdf::BuildResult> buildDoc(QString id, DocMaker make) {
  // The job is read when the document is asked for and passed to make as copies, so a change to
  // the record during the build does not reach it.
  const Ticket* t = findJob(id);
  if (!t) co_return pdf::BuildResult();
  auto building = make(*t, AppData::i().shop);
  co_return co_await std::move(building);
}

// Only the id and the maker are captured, so each press builds from the job as it then stands.
PdfBuilder builderFor(const QString& id, DocMaker make) {
  return [id, make] { return buildDoc(id, make); };
}

QCoro::Task<pdf::BuildResult> inspectionDoc(Ticket t, Shop shop) {
  // Wraps inspectionPdf so it can be passed where a DocMaker is expected.
  return inspectionPdf(std::move(t), std::move(shop));
}

QWidget* docRow(const QString& label, const QString& name, const QString& file, PdfBuilder build,
                QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  auto* l = new QVBoxLayout(row);
  l->setContentsMargins(0, 8, 0, 0);
  l->setSpacing(6);
  l->addWidget(makeLabel(label, 13, 700, true, row));
  // The file name also goes on the fileName property of the buttons.
  auto* buttons = new PdfButtons(file, std::move(build), true, row);
  buttons->setObjectName(QStringLiteral("pdf"));
  buttons->setProperty("fileName", file);
  l->addWidget(buttons);
  return row;
}

// The customer and the miles in and out; no "Miles" when none were written down.
QString customerLine(const Ticket& t) {
  // Miles in 12000 and out 12050 give "Miles 12000 to 12050"; with only an out reading it is
  // "Miles 12050". With no customer and no miles the line is empty.
  QString miles = t.mileageIn;
  if (!t.mileageOut.isEmpty())
    miles = miles.isEmpty() ? t.mileageOut : miles + QStringLiteral(" to ") + t.mileageOut;
  QStringList parts;
  if (!t.customer.isEmpty()) parts << t.customer;
  if (!miles.isEmpty()) parts << QStringLiteral("Miles ") + miles;
  return parts.join(kDot);
}

}  // namespace

QString roFileName(const Ticket& t) {
  // The RO number is typed by people: it goes into a file name only in its safe form.
  const QString ro = fileSafe(t.ro);
  // When the RO has no safe form, the job title's safe form is used instead.
  return QStringLiteral("RO-") + (ro.isEmpty() ? fileSafe(t.title()) : ro) + QStringLiteral(".pdf");
}

QString invoiceFileName(const Ticket& t) {
  // An invoice number is used as plain digits; without one the title's safe form is used.
  return QStringLiteral("Invoice-") +
         (t.invoiceNo ? QString::number(*t.invoiceNo) : fileSafe(t.title())) +
         QStringLiteral(".pdf");
}

QString inspectionFileName(const Ticket& t) {
  return QStringLiteral("Inspection-") + fileSafe(t.title()) + QStringLiteral(".pdf");
}

QString closedBannerText(const Ticket& t) {
  // The RO number comes first, then the work order. For example, an empty RO with work order 42
  // gives "RO 42 is checked out"; with neither, "RO is checked out".
  QString number = t.ro;
  if (number.isEmpty() && t.workOrder) number = QString::number(*t.workOrder);
  QString text = number.isEmpty() ? QStringLiteral("RO") : QStringLiteral("RO ") + number;
  text += QStringLiteral(" is checked out");
  if (t.closedAt) text += QStringLiteral(" (") + stampOf(*t.closedAt) + QStringLiteral(")");
  return text + QStringLiteral(
                    ". It is the legal record and can't be changed. Add a correction below if "
                    "something needs fixing.");
}

// Everything here is read once from t when the view is built, so a change shows only after the
// page is rebuilt. Document builds are the exception, since they read the job again by id_.
QWidget* TicketPage::buildClosedView(const Ticket& t) {
  const AppData& data = AppData::i();
  const Shop& shop = data.shop;

  auto* scroll = new QScrollArea(backdrop_);
  scroll->setObjectName(QStringLiteral("closedView"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll);
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(14);

  // 1. The banner.
  auto* banner = new QFrame(inner);
  banner->setObjectName(QStringLiteral("closedBanner"));
  banner->setStyleSheet(
      QStringLiteral(
          "QFrame#closedBanner { background: rgba(34, 197, 94, 36); border: 1px solid %1; "
          "border-radius: 14px; }")
          .arg(theme::css(meaning::kGreen)));
  auto* bl = new QHBoxLayout(banner);
  bl->setContentsMargins(14, 12, 14, 12);
  bl->setSpacing(12);
  bl->addWidget(theme::iconLabel(wsicons::kLock, 24, meaning::kGreen, banner), 0, Qt::AlignTop);
  auto* bannerText = makeLabel(closedBannerText(t), 14, 600, false, banner);
  bannerText->setObjectName(QStringLiteral("bannerText"));
  bannerText->setWordWrap(true);
  bl->addWidget(bannerText, 1);
  col->addWidget(banner);

  // 2. The repair order.
  auto* ro = new Section(QStringLiteral("Repair order"), {}, nullptr, inner);
  ro->setObjectName(QStringLiteral("roSummary"));
  ro->content()->setSpacing(6);
  auto* vehicle =
      makeLabel(t.vehicle + (t.vin.isEmpty() ? QString() : QStringLiteral("  ·  VIN ") + t.vin), 15,
                700, false, ro);
  vehicle->setWordWrap(true);
  ro->addWidget(vehicle);
  auto* customer = makeLabel(customerLine(t), 0, 400, true, ro);
  customer->setObjectName(QStringLiteral("roCustomer"));
  customer->setWordWrap(true);
  ro->addWidget(customer);
  for (const Rec& r : t.recs) {
    // Only approved recommendations are listed, each with its amount.
    if (r.status != QLatin1String("approved")) continue;
    auto* line = makeLabel(
        QStringLiteral("•  ") + r.job + QStringLiteral("  ") + money(recAmount(t, r, shop)), 0, 400,
        false, ro);
    line->setObjectName(QStringLiteral("approvedJob"));
    line->setWordWrap(true);
    ro->addWidget(line);
  }
  // Lines the invoice bills beside the approved jobs (added by hand, or made from a job that was
  // not approved), so the amounts above add up to the total below.
  if (const QList<Line> other = otherLines(t); !other.isEmpty()) {
    auto* line =
        makeLabel(QStringLiteral("•  Additional work and charges  ") + money(linesAmount(other)), 0,
                  400, false, ro);
    line->setObjectName(QStringLiteral("otherWork"));
    line->setWordWrap(true);
    ro->addWidget(line);
  }
  // Checked out unpaid ("check out anyway"): what is still owed shows beside the total, as does
  // money paid beyond it.
  const Totals sum = totals(t, shop);
  QStringList totalWords{QStringLiteral("Total ") + money(sum.total)};
  totalWords += settlementWords(t, shop);
  const QString totalText = totalWords.join(QStringLiteral("  ·  "));
  auto* total = makeLabel(totalText, 18, 800, false, ro);
  total->setWordWrap(true);
  total->setObjectName(QStringLiteral("roTotal"));
  ro->addWidget(total);
  // A job checked out with money owed ("check out anyway") is paid off here later, as on the
  // invoice; the payments it took after check-out stay listed. Nothing else of the job opens.
  const bool paidLater = std::any_of(t.payments.begin(), t.payments.end(), [&](const Payment& p) {
    // A payment counts as later only when the job has a close time and the payment's time is past
    // it.
    return t.closedAt && p.time.toEpochMicros() > t.closedAt->toEpochMicros();
  });
  // A balance of 0.004 or less counts as settled. The block still shows when payments were taken
  // after check-out, so they stay listed.
  if (balanceDue(t, shop) > 0.004 || paidLater) {
    auto* payments = new PaymentsBlock(id_, ro);
    // The total's words above follow the payment: the view is made again once the dialog is done.
    connect(payments, &PaymentsBlock::changed, this, &TicketPage::rebuild, Qt::QueuedConnection);
    ro->addWidget(payments);
  }
  // Each builder keeps id_ rather than t, so the documents are built from the job as it is at the
  // press.
  ro->addWidget(docRow(QStringLiteral("Repair order"), QStringLiteral("doc_ro"), roFileName(t),
                       builderFor(id_, &roPdf), ro));
  ro->addWidget(docRow(QStringLiteral("Invoice"), QStringLiteral("doc_invoice"), invoiceFileName(t),
                       builderFor(id_, &invoicePdf), ro));
  ro->addWidget(docRow(QStringLiteral("Inspection report"), QStringLiteral("doc_inspection"),
                       inspectionFileName(t), builderFor(id_, &inspectionDoc), ro));
  col->addWidget(ro);

  // 3. The authorisations taken, by kind.
  for (const QString& kind : authKinds()) {
    bool any = false;
    for (const Auth& a : t.auths) any = any || a.kind == kind;
    if (!any) continue;
    auto* card = new AuthCard(id_, kind, 0, true, inner);
    card->setObjectName(QStringLiteral("auth_") + kind);
    col->addWidget(card);
  }

  // 4. The corrections.
  auto* fixes = new Section(QStringLiteral("Corrections"), {}, nullptr, inner);
  fixes->setObjectName(QStringLiteral("corrections"));
  fixes->content()->setSpacing(10);
  // Shows "None." when there are no corrections.
  if (t.corrections.isEmpty()) {
    auto* none = makeLabel(QStringLiteral("None."), 0, 400, true, fixes);
    none->setObjectName(QStringLiteral("noCorrections"));
    fixes->addWidget(none);
  }
  for (const Msg& m : t.corrections) {
    auto* row = new QWidget(fixes);
    row->setObjectName(QStringLiteral("correction"));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(12);
    rl->addWidget(theme::iconLabel(wsicons::kEditNote, 22, theme::kSecondary, row), 0,
                  Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Each correction shows its text, then its time stamp and its author.
    auto* x = makeLabel(m.text, 0, 600, false, row);
    x->setWordWrap(true);
    texts->addWidget(x);
    texts->addWidget(
        makeLabel(stampOf(m.time) + QStringLiteral(" · ") + m.from, 12, 400, true, row));
    rl->addLayout(texts, 1);
    fixes->addWidget(row);
  }
  // Only users with advisor rights see the add button; addCorrection checks the rights again.
  if (data.can(QStringLiteral("advisor"))) {
    auto* b = makeButton(QStringLiteral("Add a correction"), QStringLiteral("outlined"),
                         icons::kAdd, fixes);
    b->setObjectName(QStringLiteral("addCorrection"));
    connect(b, &QPushButton::clicked, this, [this] { addCorrection(); });
    auto* wrap = new QHBoxLayout;
    wrap->setContentsMargins(0, 6, 0, 0);
    wrap->addWidget(b);
    wrap->addStretch(1);
    fixes->content()->addLayout(wrap);
  }
  col->addWidget(fixes);
  col->addStretch(1);
  scroll->setWidget(inner);
  return scroll;
}

// The rights are checked again at the press; without them the user is told and the page is
// rebuilt. An answer that is cancelled or blank after trimming adds nothing. The page is checked
// to be alive after the dialog, and the job is found again by its copied id, with a message if it
// is gone. The correction is appended under the signed-in name, the page is rebuilt, then the data
// is saved.
QCoro::Task<> TicketPage::addCorrection() {
  QPointer<TicketPage> self = this;
  const QString id = id_;
  if (!AppData::i().can(QStringLiteral("advisor"))) {
    showMessage(this, QStringLiteral("Only an advisor or a manager can add a correction."));
    rebuild();
    co_return;
  }
  auto* d =
      new AppDialog(this, QStringLiteral("correctionDialog"), QStringLiteral("Correction"), true);
  auto* field =
      new Field(QString(), QString(), nullptr,
                FieldOptions{.lines = 4,
                             .keyboard = Keyboard::Multiline,
                             .hint = QStringLiteral("What was wrong and what it should say")},
                d);
  field->setObjectName(QStringLiteral("correctionText"));
  d->content()->addWidget(field);
  // Cancel has no value builder, so its answer converts to an empty string and ends the coroutine
  // below.
  addAnswers(d, {QStringLiteral("Cancel"), QStringLiteral("cancel"), {}},
             {QStringLiteral("Add"), QStringLiteral("add"),
              [field] { return QVariant(field->text().trimmed()); }});
  d->keepTypedWork(QStringLiteral("Discard this correction?"));
  field->setFocus();
  const QVariant answer = co_await d->ask();
  const QString text = answer.toString();
  if (text.isEmpty() || !alive(self)) co_return;
  Ticket* t = findJob(id);
  if (!t) {
    showMessage(self, jobGoneText());
    co_return;
  }
  const AppData& data = AppData::i();
  Msg m;
  m.time = DateTime::now();
  m.text = text;
  m.kind = QStringLiteral("note");
  m.from = data.me ? data.me->name : QString();
  t->corrections << m;
  self->rebuild();
  AppData::i().save();
}
