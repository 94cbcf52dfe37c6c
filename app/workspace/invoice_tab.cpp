/*
 * Builds the job page's invoice tab: a head with the invoice number and labour rate, an estimate
 * approval card, one editable card per invoice line, the totals with discount, payments and
 * document buttons, and a pickup authorisation card. The tab keeps only the job's id and looks the
 * job up through findJob at each use, doing nothing when it is gone. Every edit goes through
 * edited(), which settles the discount against a credit, syncs what is paid, saves AppData and
 * then calls refresh(). refresh() brings every widget to the job's present values, and line cards,
 * auth cards and PDF buttons are rebuilt only when what they show differs. lineTyping_ and
 * discountAtStart_ hold back discount changes until a typed edit ends.
 */
#include "app/workspace/invoice_tab.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "app/documents/pdfs.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/flow_layout.h"
#include "app/ui/keyboard.h"
#include "app/ui/theme.h"
#include "app/workspace/job_common.h"
#include "app/workspace/payments.h"
#include "app/workspace/signature_pad.h"
#include "app/workspace/tab_rows.h"
#include "app/workspace/tab_widgets.h"
#include "app/workspace/ticket_page.h"

namespace {

constexpr char32_t kTagIcon = 0xe54e;
constexpr char32_t kWrenchIcon = 0xe869;
constexpr char32_t kGearIcon = 0xe8b8;
constexpr char32_t kHandshakeIcon = 0xebcb;
constexpr char32_t kMoneyIcon = 0xe227;
constexpr char32_t kBinIcon = 0xe92e;

// Pairs the stored line kind with its shown label; the order of kKinds serves both the type combo
// box and the four add buttons, whose icons in addIcons follow the same index.
struct Kind {
  const char* key;
  const char* label;
};
constexpr Kind kKinds[] = {
    {"labor", "Labor"}, {"part", "Part"}, {"sublet", "Sublet"}, {"fee", "Fee"}};

// A document builder for PdfButtons. It reads the job when the button is pressed and hands the
// builder copies, so the job may change or go while the document is made.
using DocMaker = QCoro::Task<pdf::BuildResult> (*)(Ticket, Shop);
// The returned builder finds the job only when it is called; if the job is gone by then, it yields
// a default BuildResult and no document.
PdfBuilder documentBuilder(const QString& id, DocMaker make) {
  return [id, make]() -> QCoro::Task<pdf::BuildResult> {
    const Ticket* live = findJob(id);
    if (!live) co_return pdf::BuildResult();
    // make's by-value parameters take their copies here, before the first suspension, while live
    // still points at the record.
    auto building = make(*live, AppData::i().shop);
    co_return co_await std::move(building);
  };
}

// "7.5" or "10": one decimal unless whole.
QString percentText(double pct) { return fixedText(pct, pct == std::trunc(pct) ? 0 : 1); }

}  // namespace

// Adds recValue for each recommended job whose status is exactly "approved" and passes the sum
// through cents; with none approved the amount is 0. refresh gives this amount to the estimate
// approval card.
double approvedEstimate(const Ticket& t, const Shop& shop) {
  double sum = 0;
  for (const Rec& r : t.recs)
    if (r.status == QLatin1String("approved")) sum += recValue(t, r, shop);
  return cents(sum);
}

// The card of one invoice line.
class InvoiceLineCard : public QFrame {
 public:
  // Each field's callback goes through `edit`, which finds the line by id at every change, so a
  // card whose line was deleted elsewhere drops the value instead of writing to it.
  InvoiceLineCard(InvoiceTab* tab, const Line& l, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("invoiceLine"));
    setProperty("lineId", l.id);
    setStyleSheet(
        QStringLiteral("QFrame#invoiceLine { border: 1px solid %1; border-radius: 12px; } "
                       "QComboBox { background: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 4px 10px; font-weight: 600; }")
            .arg(theme::css(theme::kOutlineVariant), theme::css(theme::kContainerHigh),
                 theme::css(theme::kInputBorder)));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 4);
    col->setSpacing(4);
    // The lambdas keep the id, not `l`, because `l` refers into the job's line list, which later
    // edits may change or shrink.
    const QString id = l.id;
    // `typed`: a number being typed key by key; what follows from it once it is whole (a
    // discount lowered to the new total) waits until the field's edit ends.
    const auto edit = [tab, id](auto apply, bool typed = false) {
      return [tab, id, apply, typed](const auto& value) {
        if (Line* line = tab->line(id)) {
          // Setting lineTyping_ before edited() makes the refresh inside it skip lowering the
          // discount; the editingFinished handler below clears it and refreshes.
          if (typed) tab->lineTyping_ = true;
          apply(*line, value);
          tab->edited();
        }
      };
    };

    auto* top = new QHBoxLayout;
    kind_ = new ComboBox(this);
    kind_->setObjectName(QStringLiteral("kind"));
    kind_->setAccessibleName(QStringLiteral("Line type"));
    kind_->setProperty("focusRadius", 8);
    // The fields come first, in the order they are filled; the type and the delete after them.
    kind_->setProperty("readLast", true);
    for (const Kind& k : kKinds)
      kind_->addItem(QString::fromLatin1(k.label), QString::fromLatin1(k.key));
    // activated is emitted only by a user's choice, so the index set in refresh() does not come
    // back as an edit.
    connect(kind_, &QComboBox::activated, this, [this, edit](int) {
      const QString kind = kind_->currentData().toString();
      // An empty kind key falls back to "labor".
      edit([](Line& x, const QString& k) { x.kind = k.isEmpty() ? QStringLiteral("labor") : k; })(
          kind);
    });
    top->addWidget(kind_);
    top->addStretch(1);
    total_ = new FigureLabel(QString(), 16, 800, this);
    total_->setObjectName(QStringLiteral("lineTotal"));
    top->addWidget(total_);
    auto* del = del_ = new QToolButton(this);
    del->setObjectName(QStringLiteral("deleteLine"));
    del->setIcon(theme::icon(kBinIcon, theme::kMuted, 20));
    del->setToolTip(QStringLiteral("Delete line"));
    del->setProperty("readLast", true);
    connect(del, &QToolButton::clicked, this, [this, tab, id] {
      if (Ticket* t = tab->job()) {
        const QString which = del_->accessibleName().section(QLatin1Char(' '), 1);  // "line 2"
        announce(tab, which.isEmpty() ? QStringLiteral("Line deleted")
                                      : which.left(1).toUpper() + which.mid(1) +
                                            QStringLiteral(" deleted"));
        // The line leaves the job by id; edited() then saves and refreshes, and the refresh no
        // longer lists this line's id among the rows.
        t->lines.removeIf([&](const Line& x) { return x.id == id; });
        tab->edited();
      }
    });
    top->addWidget(del);
    col->addLayout(top);

    // Each field's key joins a letter for the field with the line id, so the same field on two
    // lines never shares a key.
    desc_ = new Field(QStringLiteral("Description"), l.desc,
                      edit([](Line& x, const QString& v) { x.desc = v; }),
                      keyed(QStringLiteral("d") + id), this);
    desc_->setObjectName(QStringLiteral("desc"));
    col->addWidget(desc_);
    partNo_ = new Field(QStringLiteral("Part number"), l.partNo,
                        edit([](Line& x, const QString& v) { x.partNo = v; }),
                        keyed(QStringLiteral("p") + id), this);
    partNo_->setObjectName(QStringLiteral("partNo"));
    col->addWidget(partNo_);

    auto* nums = new QHBoxLayout;
    nums->setSpacing(8);
    qty_ = new NumField(QStringLiteral("Qty"), l.qty,
                        edit(
                            [](Line& x, double v) {
                              x.qty = v;
                              // an hour typed on an unpriced labour line brings the shop rate with
                              // it
                              const double rate = AppData::i().shop.laborRate;
                              // Only a labour line with no positive price takes the rate, and only
                              // when the shop has one: rate 120, price 0, typing 1.5 hours sets
                              // the price to 120 and the line total to 180.
                              if (x.kind == QLatin1String("labor") && !(x.price > 0) && rate > 0)
                                x.price = rate;
                            },
                            true),
                        keyedNumber(QStringLiteral("q") + id), this);
    qty_->setObjectName(QStringLiteral("qty"));
    price_ = new NumField(QStringLiteral("Price each"), l.price,
                          edit([](Line& x, double v) { x.price = v; }, true),
                          keyedNumber(QStringLiteral("r") + id, QStringLiteral("$")), this);
    price_->setObjectName(QStringLiteral("price"));
    for (NumField* typed : {qty_, price_})
      connect(typed->input(), &QLineEdit::editingFinished, tab, [tab] {
        // Ending any quantity or price edit ends the run of credit messages that began during it.
        tab->creditTold_.reset();
        // Only an edit that set lineTyping_ needs the held-back refresh.
        if (!tab->lineTyping_) return;
        tab->lineTyping_ = false;
        // Queued: a field losing the focus because its card is being removed must not rebuild
        // the rows in the middle of that.
        QMetaObject::invokeMethod(tab, &InvoiceTab::refresh, Qt::QueuedConnection);
      });
    nums->addWidget(qty_, 1);
    nums->addWidget(price_, 1);
    col->addLayout(nums);
  }

  // `flat`: the line bills a recommended job's estimate as one sum, so it shows no hours.
  void refresh(const Line& l, bool flat) {
    // A keystroke in one line leaves the other lines of a long job alone.
    if (shown_ && *shown_ == l && flat == flat_) return;
    // shown_ keeps a copy of the line, so the next call compares against what the card really
    // shows.
    shown_ = l;
    flat_ = flat;
    // A kind not in the combo box leaves its selection as it is; a known one is set with signals
    // blocked, so it is not taken as a user's change.
    const int at = kind_->findData(l.kind);
    if (at >= 0 && at != kind_->currentIndex()) {
      const QSignalBlocker block(kind_);
      kind_->setCurrentIndex(at);
    }
    // A flat line shows "Qty" and "Price each" even when its kind is labour.
    const bool labor = l.kind == QLatin1String("labor") && !flat;
    // The captions are found by their child name "label", and the caption wording follows the kind
    // at each refresh.
    qty_->findChild<QLabel*>(QStringLiteral("label"))
        ->setText(labor ? QStringLiteral("Hours (e.g. 1.5)") : QStringLiteral("Qty"));
    price_->findChild<QLabel*>(QStringLiteral("label"))
        ->setText(labor ? QStringLiteral("Rate") : QStringLiteral("Price each"));
    // The part number field shows only on part lines; the stored value stays on other kinds.
    partNo_->setVisible(l.kind == QLatin1String("part"));
    syncText(desc_, l.desc);
    syncText(partNo_, l.partNo);
    syncNumber(qty_, l.qty);
    syncNumber(price_, l.price);
    // The card's figure is quantity times price: 1.5 hours at 120 shows 180.
    total_->setText(money(l.qty * l.price));
  }

  // A screen reader names the controls by the captions they show and the line they are on.
  void nameFor(int number, const Line& l) {
    const bool labor = l.kind == QLatin1String("labor") && !flat_;
    const QString line = QStringLiteral(", line %1").arg(number);
    kind_->setAccessibleName(QStringLiteral("Line type") + line);
    del_->setAccessibleName(QStringLiteral("Delete line %1").arg(number));
    desc_->input()->setAccessibleName(QStringLiteral("Description") + line);
    partNo_->input()->setAccessibleName(QStringLiteral("Part number") + line);
    qty_->input()->setAccessibleName((labor ? QStringLiteral("Hours") : QStringLiteral("Qty")) +
                                     line);
    price_->input()->setAccessibleName(
        (labor ? QStringLiteral("Rate") : QStringLiteral("Price each")) + line);
  }

 private:
  // Empty until the first refresh, so that refresh always applies.
  std::optional<Line> shown_;  // the line as last shown
  bool flat_ = false;
  QComboBox* kind_;
  QToolButton* del_;
  QLabel* total_;
  Field* desc_;
  Field* partNo_;
  NumField* qty_;
  NumField* price_;
};

namespace {

// One row of the totals: the label at the left, the amount at the right.
QWidget* totalRow(const QString& name, bool big, QWidget* parent) {
  // The caption and the figure are named "label" and "amount" so setRow can find them later by
  // name.
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, big ? 4 : 2, 0, big ? 4 : 2);
  auto* label = makeLabel(QString(), big ? 20 : 14, big ? 800 : 400, false, row);
  label->setObjectName(QStringLiteral("label"));
  auto* amount = new FigureLabel(QString(), big ? 20 : 14, big ? 800 : 600, row);
  amount->setObjectName(QStringLiteral("amount"));
  l->addWidget(label, 1);
  l->addWidget(amount);
  return row;
}

// `shown` false hides the row but still fills in its texts.
void setRow(QWidget* row, const QString& label, double amount, bool shown = true) {
  row->setVisible(shown);
  auto* caption = row->findChild<QLabel*>(QStringLiteral("label"));
  caption->setText(label);
  // "Labor" names the add button too: the figure is read as the total it is.
  static const QStringList kinds = {QStringLiteral("Labor"), QStringLiteral("Parts"),
                                    QStringLiteral("Sublet"), QStringLiteral("Fees")};
  // Only the four line-kind totals get " total" in their accessible name, e.g. "Labor total";
  // captions such as "Tax" are read as they are.
  if (kinds.contains(label)) caption->setAccessibleName(label + QStringLiteral(" total"));
  row->findChild<QLabel*>(QStringLiteral("amount"))->setText(money(amount));
}

}  // namespace

// The head and the line, totals sections are built once; the estimate and pickup cards are placed
// by refresh(), the estimate at index 1, right after the head.
InvoiceTab::InvoiceTab(const QString& ticketId, QWidget* parent) : JobView(parent), id_(ticketId) {
  setObjectName(QStringLiteral("invoiceTab"));
  // Unpriced labour takes the shop rate as soon as the tab opens.
  if (Ticket* t = job())
    if (fillLaborRate(*t, AppData::i().shop)) AppData::i().save();

  col_ = tabs::scrollColumn(this);
  QWidget* body = col_->parentWidget();

  // 1. Number and labour rate.
  head_ = new Section(QStringLiteral("Invoice "), {}, nullptr, body);
  head_->setObjectName(QStringLiteral("invoiceHead"));
  head_->content()->setSpacing(8);
  assign_ = makeButton(QString(), QStringLiteral("outlined"), kTagIcon, head_);
  assign_->setObjectName(QStringLiteral("assignInvoice"));
  connect(assign_, &QPushButton::clicked, this, &InvoiceTab::assignInvoiceNumber);
  head_->content()->addWidget(assign_, 0, Qt::AlignLeft);
  rateText_ = makeLabel(QString(), 12, 400, true, head_);
  rateText_->setObjectName(QStringLiteral("rateText"));
  rateText_->setWordWrap(true);
  head_->addWidget(rateText_);
  // Shown instead of the rate entry to anyone who is not a manager while the shop has no rate.
  noRate_ = makeLabel(QStringLiteral("The manager hasn't set a labor rate yet. Ask them to set it "
                                     "in Shop settings and labor fills in for you."),
                      0, 400, true, head_);
  noRate_->setObjectName(QStringLiteral("noRate"));
  noRate_->setWordWrap(true);
  head_->addWidget(noRate_);
  rateEntry_ = new QWidget(head_);
  auto* entry = new QVBoxLayout(rateEntry_);
  entry->setContentsMargins(0, 0, 0, 0);
  // Typing only stores pendingRate_; the shop's rate changes only when the save button is pressed.
  auto* rate = new NumField(
      QStringLiteral("Default labor rate per hour (fills every repair)"), pendingRate_,
      [this](double v) { pendingRate_ = v; },
      keyedNumber(QStringLiteral("rateHere"), QStringLiteral("$")), rateEntry_);
  rate->setObjectName(QStringLiteral("rateHere"));
  entry->addWidget(rate);
  auto* save = makeButton(QStringLiteral("Save rate and fill in labor"), QStringLiteral("tonal"), 0,
                          rateEntry_);
  save->setObjectName(QStringLiteral("saveRate"));
  connect(save, &QPushButton::clicked, this, &InvoiceTab::saveLaborRate);
  entry->addWidget(save, 0, Qt::AlignLeft);
  head_->addWidget(rateEntry_);
  col_->addWidget(head_);

  // 2. The estimate approval (placed by refresh).
  // 3. The lines.
  auto* linesSection = new Section(QStringLiteral("Labor, parts and fees"), {}, nullptr, body);
  linesSection->setObjectName(QStringLiteral("linesSection"));
  linesSection->content()->setSpacing(10);
  auto* holder = new QWidget(linesSection);
  lines_ = new QVBoxLayout(holder);
  lines_->setContentsMargins(0, 0, 0, 0);
  lines_->setSpacing(10);
  linesSection->addWidget(holder);
  auto* adds = new QWidget(linesSection);
  auto* flow = new FlowLayout(adds, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  const char32_t addIcons[] = {kWrenchIcon, kGearIcon, kHandshakeIcon, kMoneyIcon};
  for (int i = 0; i < 4; ++i) {
    const QString key = QString::fromLatin1(kKinds[i].key);
    auto* b = makeButton(QString::fromLatin1(kKinds[i].label), QStringLiteral("tonal"), addIcons[i],
                         adds);
    b->setObjectName(QStringLiteral("add_") + key);
    b->setAccessibleName(QStringLiteral("Add a ") + QString::fromLatin1(kKinds[i].label).toLower() +
                         QStringLiteral(" line"));
    connect(b, &QPushButton::clicked, this, [this, key] { addLine(key); });
    flow->addWidget(b);
  }
  linesSection->addWidget(adds);
  col_->addWidget(linesSection);

  // 4. Totals, discount, payments and documents.
  auto* totals = new Section(QStringLiteral("Total"), {}, nullptr, body);
  totals->setObjectName(QStringLiteral("totalsSection"));
  totalsBox_ = totals->content();
  // The rows are made in this order and kept in totalRows_ under these names, which refresh() uses
  // to fill them.
  for (const char* name :
       {"rowLabor", "rowParts", "rowSublet", "rowFees", "rowSupplies", "rowTax", "rowDiscount"}) {
    QWidget* row = totalRow(QString::fromLatin1(name), false, totals);
    totalRows_.insert(QString::fromLatin1(name), row);
    totals->addWidget(row);
  }
  auto* divider = new QFrame(totals);
  divider->setFixedHeight(1);
  divider->setStyleSheet(
      QStringLiteral("background: %1; border: none;").arg(theme::css(theme::kOutlineVariant)));
  totalsBox_->addSpacing(6);
  totals->addWidget(divider);
  totalsBox_->addSpacing(6);
  QWidget* grand = totalRow(QStringLiteral("rowTotal"), true, totals);
  totalRows_.insert(QStringLiteral("rowTotal"), grand);
  totals->addWidget(grand);
  totalsBox_->addSpacing(12);
  // Without a job the discount starts at 0 and the document file names are empty.
  const Ticket* t = job();
  discount_ = new NumField(
      QStringLiteral("Discount"), t ? t->discount : 0,
      [this](double v) {
        Ticket* live = job();
        if (!live) return;
        // The discount the job had at the first keystroke of an edit; editingFinished clears it,
        // so the next edit takes a new start.
        if (!discountAtStart_) discountAtStart_ = live->discount;
        // Below zero would raise the bill; above what there is to pay, or what is left once the
        // payments are counted, would turn the invoice into a refund.
        const QString refusal = discountRefusal(*live, AppData::i().shop, v, *discountAtStart_);
        // With a discount of 10 and 40 to pay, typing "50": "5" is accepted as 5, "50" is refused
        // and the job goes back to 10.
        if (!refusal.isEmpty()) {
          showMessage(this, refusal);
          // Keys accepted on the way to the refused value ("5" of "50") do not stay: the job
          // goes back to the discount it had when this edit began, and the field shows it.
          const double start = *discountAtStart_;
          // If the job already holds the start value, only a refresh is needed to put it back into
          // the field.
          if (live->discount != start) {
            live->discount = start;
            edited();
          } else {
            refresh();
          }
          return;
        }
        live->discount = v;
        edited();
      },
      keyedNumber(QString(), QStringLiteral("$")), totals);
  // An edit of the discount ends with Enter or when the field loses the focus.
  connect(discount_->input(), &QLineEdit::editingFinished, this,
          [this] { discountAtStart_.reset(); });
  discount_->setObjectName(QStringLiteral("discount"));
  totals->addWidget(discount_);
  // A change to the payments refreshes the whole tab, since totals and the pickup amount depend on
  // it.
  payments_ = new PaymentsBlock(id_, totals);
  connect(payments_, &PaymentsBlock::changed, this, &InvoiceTab::refresh);
  totals->addWidget(payments_);
  totalsBox_->addSpacing(12);
  placePdf(invoicePdf_, t ? invoiceFileName(*t) : QString(), true);
  totalsBox_->addSpacing(10);
  auto* caption =
      makeLabel(QStringLiteral("Repair order (the legal record: concerns, Velmora per job, parts, "
                               "labor, authorizations, notices)"),
                12, 400, true, totals);
  caption->setWordWrap(true);
  totals->addWidget(caption);
  totalsBox_->addSpacing(6);
  placePdf(roPdf_, t ? roFileName(*t) : QString(), false);
  col_->addWidget(totals);

  // 5. The pickup authorisation (placed by refresh).
  col_->addStretch(1);
  refresh();
}

// Returns nullptr once the job is gone; every caller checks it.
Ticket* InvoiceTab::job() const { return findJob(id_); }

// The pointer goes into the job's line list and is valid only until that list changes.
Line* InvoiceTab::line(const QString& lineId) const {
  if (Ticket* t = job())
    for (Line& l : t->lines)
      if (l.id == lineId) return &l;
  return nullptr;
}

// The card is replaced only when the amount changes (an exact comparison); the new card takes the
// old one's place, and a first card goes at index 1 for the estimate or just before the closing
// stretch for pickup.
void InvoiceTab::placeAuth(AuthCard*& card, const QString& kind, double amount) {
  if (card && card->property("amount").toDouble() == amount) return;
  auto* fresh = new AuthCard(id_, kind, amount, false, col_->parentWidget());
  fresh->setObjectName(kind + QStringLiteral("Auth"));
  fresh->setProperty("amount", amount);
  // Recording an authorisation refreshes the tab so it shows at once.
  connect(fresh, &AuthCard::recorded, this, &InvoiceTab::refresh);
  if (card) {
    col_->insertWidget(col_->indexOf(card), fresh);
    col_->removeWidget(card);
    card->hide();
    card->deleteLater();
  } else if (kind == QLatin1String("estimate")) {
    col_->insertWidget(1, fresh);
  } else {
    col_->insertWidget(col_->count() - 1, fresh);  // before the closing stretch
  }
  card = fresh;
}

// Rebuilt only when the file name differs; the builder reads the job when pressed, so an unchanged
// name keeps the old buttons valid.
void InvoiceTab::placePdf(PdfButtons*& buttons, const QString& fileName, bool invoice) {
  if (buttons && buttons->property("fileName").toString() == fileName) return;
  PdfBuilder build = documentBuilder(id_, invoice ? &invoicePdf : &roPdf);
  auto* fresh = new PdfButtons(fileName, std::move(build), true, totalsBox_->parentWidget());
  fresh->setObjectName(invoice ? QStringLiteral("invoicePdf") : QStringLiteral("roPdf"));
  fresh->setProperty("fileName", fileName);
  if (buttons) {
    totalsBox_->insertWidget(totalsBox_->indexOf(buttons), fresh);
    totalsBox_->removeWidget(buttons);
    buttons->hide();
    buttons->deleteLater();
  } else {
    totalsBox_->addWidget(fresh);
  }
  buttons = fresh;
}

// Does nothing when the job is gone; otherwise sets every section from the job and shop in page
// order.
void InvoiceTab::refresh() {
  const Ticket* t = job();
  if (!t) return;
  const Shop& shop = AppData::i().shop;

  // 1. Number and rate.
  if (auto* title = head_->findChild<QLabel*>(QStringLiteral("sectionTitle")))
    title->setText(
        QStringLiteral("Invoice ") +
        (t->invoiceNo ? QStringLiteral("No. ") + QString::number(*t->invoiceNo) : QString()));
  // The assign button disappears once the job has a number, and names the number it would take,
  // e.g. "Assign invoice number 12".
  assign_->setVisible(!t->invoiceNo);
  assign_->setText(QStringLiteral("Assign invoice number ") + QString::number(shop.nextInvoice));
  // Any nonzero rate counts as set; with none, a manager sees the rate entry and anyone else the
  // notice.
  const bool hasRate = shop.laborRate != 0;
  const bool manager = AppData::i().can(QStringLiteral("manager"));
  rateText_->setVisible(hasRate);
  if (hasRate)
    rateText_->setText(QStringLiteral("Labor fills in at the shop rate of ") +
                       money(shop.laborRate) + QStringLiteral(" an hour (hours x rate)."));
  noRate_->setVisible(!hasRate && !manager);
  rateEntry_->setVisible(!hasRate && manager);

  // 2. Estimate approval.
  placeAuth(estimate_, QStringLiteral("estimate"), approvedEstimate(*t, shop));

  // 3. Lines.
  QStringList ids;
  for (const Line& l : t->lines) ids << l.id;
  syncRows(lines_, lineRows_, ids, [&](const QString& id) -> QWidget* {
    for (const Line& l : t->lines)
      if (l.id == id) return new InvoiceLineCard(this, l, lines_->parentWidget());
    return nullptr;
  });
  int number = 0;
  for (const Line& l : t->lines)
    if (auto* card = static_cast<InvoiceLineCard*>(lineRows_.value(l.id))) {
      card->refresh(l, flatLine(*t, l));
      card->nameFor(++number, l);
      // Each line's figure is announced under its own key.
      announceFigure(this, QStringLiteral("line:") + l.id,
                     QStringLiteral("Line total ") + money(l.qty * l.price));
    }

  // 4. Totals. Lines removed or lowered elsewhere may have left the discount above the total
  // before it: it comes down to that total, and the person looking at the invoice is told.
  if (isVisible() && t->discount > 0 && !discountAtStart_ && !lineTyping_) {
    // Saved only when the discount really came down.
    if (lowerDiscount()) AppData::i().save();
  }
  const Totals sum = totals(*t, shop);
  setRow(totalRows_["rowLabor"], QStringLiteral("Labor"), sum.labor);
  setRow(totalRows_["rowParts"], QStringLiteral("Parts"), sum.parts);
  // Sublet and fee rows show only when nonzero; the discount row shows as a negative amount.
  setRow(totalRows_["rowSublet"], QStringLiteral("Sublet"), sum.sublet, sum.sublet != 0);
  setRow(totalRows_["rowFees"], QStringLiteral("Fees"), sum.fees, sum.fees != 0);
  QString supplies = QStringLiteral("Shop supplies");
  // A supplies rate of 7.5 gives "Shop supplies (7.5% of labor)", 10 gives "(10% of labor)"; with
  // no positive rate the caption is plain.
  if (shop.suppliesPct > 0)
    supplies +=
        QStringLiteral(" (") + percentText(shop.suppliesPct) + QStringLiteral("% of labor)");
  setRow(totalRows_["rowSupplies"], supplies, sum.supplies);
  setRow(totalRows_["rowTax"], QStringLiteral("Tax"), sum.tax);
  setRow(totalRows_["rowDiscount"], QStringLiteral("Discount"), -sum.discount, sum.discount != 0);
  setRow(totalRows_["rowTotal"], QStringLiteral("Total"), sum.total);
  announceFigure(this, QStringLiteral("total:") + t->id, QStringLiteral("Total ") + money(sum.total));
  syncNumber(discount_, t->discount);
  payments_->refresh();
  placePdf(invoicePdf_, invoiceFileName(*t), true);
  placePdf(roPdf_, roFileName(*t), false);

  // 5. Pickup.
  placeAuth(pickup_, QStringLiteral("pickup"), sum.total);
}

// Returns whether fitDiscount changed the discount; a message follows only if the discount was
// positive before.
bool InvoiceTab::lowerDiscount() {
  Ticket* t = job();
  if (!t) return false;
  const double had = t->discount;
  if (!fitDiscount(*t, AppData::i().shop)) return false;
  if (had > 0) {
    const double before = totalBeforeDiscount(::totals(*t, AppData::i().shop));
    // A negative total before the discount is a credit: the credit message shows and creditTold_
    // records the amount, so edited() can follow later changes to it.
    if (before < 0) {
      showMessage(this, creditText(before));
      creditTold_ = before;
    } else {
      // With lines totalling 40 and a discount of 50, the discount becomes 40 and the message
      // names that figure.
      showMessage(this, QStringLiteral("The discount was lowered to ") + money(t->discount) +
                            QStringLiteral(", the total before it."));
    }
  }
  return true;
}

QString InvoiceTab::creditText(double before) {
  return QStringLiteral("The discount was taken off: the total before it is a credit (") +
         money(before) + QStringLiteral(").");
}

// Order matters: credit and discount first, then syncPaid on the settled figures, then the save
// and the refresh. The save and refresh run even if the job is gone.
void InvoiceTab::edited() {
  if (Ticket* t = job()) {
    // A credit leaves nothing to discount: the discount goes at the key that makes the credit,
    // and the message follows the keys typed after it ("-28" on the way to "-28.35").
    const double before = totalBeforeDiscount(::totals(*t, AppData::i().shop));
    // Once nothing is owed back, the next credit starts its messages again.
    if (before >= 0) {
      creditTold_.reset();
    } else if (t->discount > 0) {
      lowerDiscount();
    } else if (creditTold_ && *creditTold_ != before) {
      creditTold_ = before;
      showMessage(this, creditText(before));
    }
    syncPaid(*t, AppData::i().shop);
  }
  AppData::i().save();
  refresh();
}

// Runs as a coroutine taking a QPointer; takeNumbers is awaited, and the tab may be closed or the
// job numbered meanwhile, so both are checked again afterwards.
void InvoiceTab::assignInvoiceNumber() {
  [](QPointer<InvoiceTab> self) -> QCoro::Task<> {
    // A job already numbered takes no new number.
    if (!self->job() || self->job()->invoiceNo) co_return;
    const QList<ShopCounter> counters{ShopCounter::Invoice};
    const qint64 number = (co_await AppData::i().takeNumbers(counters)).value(0);
    // The tab closed during the await; the number taken is not used.
    if (!self) co_return;
    Ticket* t = self->job();
    if (!t || t->invoiceNo) co_return;
    markInvoiced(*t, number, AppData::i().shop);
    AppData::i().save();
    self->refresh();
  }(this);
}

// Refused without the manager role, and the refresh puts the shown entry back in step with the
// role.
void InvoiceTab::saveLaborRate() {
  // The shop's rate is a manager's setting, whether or not the entry is shown.
  if (!AppData::i().can(QStringLiteral("manager"))) {
    showMessage(this, QStringLiteral("Only a manager can change that."));
    refresh();
    return;
  }
  // Only a positive rate is stored and applied with applyLaborRate; otherwise only the save and
  // the refresh happen.
  if (pendingRate_ > 0) {
    AppData::i().shop.laborRate = pendingRate_;
    AppData::i().applyLaborRate();
  }
  AppData::i().save();
  refresh();
}

// Adds a line of the given kind at the end; a labour line starts at the shop rate.
void InvoiceTab::addLine(const QString& kind) {
  Ticket* t = job();
  if (!t) return;
  Line l(kind);
  if (kind == QLatin1String("labor")) l.price = AppData::i().shop.laborRate;
  t->lines.append(l);
  edited();  // the line added takes the focus on its description (the keyboard rule)
}
