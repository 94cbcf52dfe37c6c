// The screens of customer consent: the signature pad, the capture dialog and the card.

#include "app/workspace/signature_pad.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "app/records/data.h"
#include "app/records/money.h"
#include "app/ui/accessibility.h"
#include "app/ui/theme.h"

// ---- Signature pad ----

namespace {
constexpr char32_t kPenIcon = 0xe3c9;    // edit
constexpr char32_t kPhoneIcon = 0xe0cd;  // phone
// The colour of the verified mark at the end of each recorded row.
const QColor kCheckGreen{0x22, 0xC5, 0x5E};
}  // namespace

// Each stroke is drawn as segments between consecutive points, so a one-point stroke leaves no
// ink; save and restore hand the caller's pen and hints back unchanged.
void paintStrokes(QPainter& p, const QList<QList<QPointF>>& strokes) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QList<QPointF>& s : strokes)
    for (int i = 1; i < s.size(); ++i) p.drawLine(s[i - 1], s[i]);
  p.restore();
}

SignaturePad::SignaturePad(QWidget* parent) : QWidget(parent) {
  // The fixed height is also the height of the stored image, so every signature image is kHeight
  // tall; only the width follows the layout.
  setFixedHeight(kHeight);
  setMinimumWidth(120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::CrossCursor);
  // Not opaque: paintEvent fills only a rounded rectangle, so the parent's background must show at
  // the corners.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool SignaturePad::isEmpty() const {
  // Strokes are only created by a drag, which adds the press point and the first moved point, so
  // one drag is enough to make this false.
  for (const auto& s : strokes_)
    if (s.size() >= 2) return false;
  return true;
}

void SignaturePad::clear() {
  strokes_.clear();
  update();
}

QString SignaturePad::toPngBase64() const {
  // size_ is set by resizeEvent; before the first resize the pad's current width and kHeight stand
  // in for it.
  const QSizeF sz = size_.isEmpty() ? QSizeF(width(), kHeight) : size_;
  // Rounded up so a fractional width is not cut short, e.g. 519.5 becomes 520 pixels; strokes keep
  // widget coordinates, so the image matches the screen one to one.
  QImage img(int(std::ceil(sz.width())), int(std::ceil(sz.height())), QImage::Format_RGB32);
  // RGB32 on a white fill: the image has no transparency, and the baseline drawn by paintEvent is
  // not part of it.
  img.fill(Qt::white);
  {
    // The painter lives in its own scope so it has finished drawing before the image is encoded.
    QPainter p(&img);
    paintStrokes(p, strokes_);
  }
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  // Base64 is plain ASCII, so Latin-1 decoding keeps it exactly.
  return QString::fromLatin1(png.toBase64());
}

void SignaturePad::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath bg;
  bg.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(bg, Qt::white);
  // Pen width 0 gives a one-pixel cosmetic line for the baseline, 30 pixels above the bottom and
  // 16 in from each side.
  p.setPen(QPen(QColor(0xCC, 0xCC, 0xCC), 0));
  const double y = height() - 30;
  p.drawLine(QPointF(16, y), QPointF(width() - 16, y));
  // The clip keeps ink drawn near the edges inside the rounded shape.
  p.setClipPath(bg);
  paintStrokes(p, strokes_);
}

void SignaturePad::mousePressEvent(QMouseEvent* e) {
  // Only the left button starts a stroke; the press records where it began but adds nothing yet.
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  start_ = e->position();
}

void SignaturePad::mouseMoveEvent(QMouseEvent* e) {
  // Moves without a press are ignored, so hovering never draws.
  if (!pressed_) return;
  if (!dragging_) {
    // a drag begins a stroke at the point where it started; a tap adds nothing
    dragging_ = true;
    strokes_.append(QList<QPointF>{start_});
  }
  // Every move adds a point to the current stroke; paintStrokes joins consecutive points.
  strokes_.last().append(e->position());
  update();
}

void SignaturePad::mouseReleaseEvent(QMouseEvent*) {
  // Release ends the stroke; the next press and drag start a new one.
  pressed_ = false;
  dragging_ = false;
}

void SignaturePad::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The height stays kHeight whatever the resize; only the width is taken from the widget.
  size_ = QSizeF(width(), kHeight);
}

// ---- Capture dialog ----

AuthDialog::AuthDialog(const QString& kind, double amount, const QString& customer, QWidget* parent)
    : AppDialog(parent, QStringLiteral("authDialog"), authTitle(kind), true),
      kind_(kind),
      amount_(amount) {
  setContentWidth(kContentWidth);
  QVBoxLayout* l = content();
  l->setSpacing(0);
  // Left empty here; showWay, called at the end of the constructor, fills it through
  // refreshWording.
  wording_ = makeLabel(QString(), 13, 400, false, this);
  wording_->setWordWrap(true);
  l->addWidget(wording_);
  l->addSpacing(10);

  l->addWidget(makeLabel(QStringLiteral("Customer name"), 12, 400, true, this));
  name_ = new QLineEdit(customer, this);
  name_->setAccessibleName(QStringLiteral("Customer name"));
  l->addWidget(name_);

  // A "pickup" consent has no amount field, so amountEdit_ stays null and amount() falls back to
  // the amount passed in.
  if (kind != QLatin1String("pickup")) {
    l->addSpacing(8);
    l->addWidget(makeLabel(QStringLiteral("Amount authorized"), 12, 400, true, this));
    // A positive amount is prefilled at two places; zero or less leaves the field empty.
    amountEdit_ = new QLineEdit(amount > 0 ? fixedText(amount, 2) : QString(), this);
    amountEdit_->setAccessibleName(QStringLiteral("Amount authorized"));
    // The "$" stands inside the field, before the figure, as in every money field.
    auto* dollar = makeLabel(QStringLiteral("$"), 14, 400, true, amountEdit_);
    dollar->setObjectName(QStringLiteral("amountPrefix"));
    dollar->adjustSize();
    // The text starts after the "$" plus 4 pixels; the label itself is placed by eventFilter on
    // every resize of the field.
    amountEdit_->setTextMargins(dollar->width() + 4, 0, 0, 0);
    amountEdit_->installEventFilter(this);
    amountEdit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // the "not a number" message goes as soon as the amount reads as one
    connect(amountEdit_, &QLineEdit::textChanged, this, [this] {
      // amount() reads an emptied field as the opening amount, so clearing the field also hides
      // the message.
      if (this->amount()) message_->hide();
    });
    connect(amountEdit_, &QLineEdit::editingFinished, this, [this] {
      const std::optional<double> v = parseAmount(amountEdit_->text());
      // Only a figure that parses and is not zero is rewritten into moneyInputText form;
      // unparseable or zero text is left as typed.
      if (v && *v != 0 && moneyInputText(*v) != amountEdit_->text())
        amountEdit_->setText(moneyInputText(*v));
    });
    l->addWidget(amountEdit_);
    // The opening texts are the baseline keepTypedWork compares against to decide whether
    // dismissing needs a question.
    amountAtOpening_ = amountEdit_->text();
  }
  nameAtOpening_ = name_->text();

  l->addSpacing(8);
  // The ways are one choice, read in a group named for it.
  auto* ways = new QWidget(this);
  nameChoiceBox(ways, QStringLiteral("How the customer authorized"));
  auto* chips = new QHBoxLayout(ways);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(6);
  // The button group makes the chips exclusive, so checking one unchecks the others.
  auto* group = new QButtonGroup(this);
  for (const QString& w : authWays()) {
    auto* chip = makeButton(w, QStringLiteral("outlined"), 0, ways);
    chip->setCheckable(true);
    group->addButton(chip);
    chips_ << chip;
    chips->addWidget(chip);
    // A chip's click goes through chooseWay, which rebuilds the way area below the chips.
    connect(chip, &QPushButton::clicked, this, [this, w] { chooseWay(w); });
  }
  chips->addStretch(1);
  l->addWidget(ways);
  l->addSpacing(10);
  wayArea_ = new QVBoxLayout;
  wayArea_->setContentsMargins(0, 0, 0, 0);
  l->addLayout(wayArea_);

  message_ = makeLabel(QString(), 12, 400, false, this);
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::kError)));
  markMessage(message_);
  message_->hide();
  l->addSpacing(6);
  l->addWidget(message_);
  l->addStretch(1);

  QHBoxLayout* actions = this->actions();
  actions->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("text"), 0, this);
  cancel->setObjectName(QStringLiteral("cancelAuth"));
  auto* saveButton = makeButton(QStringLiteral("Save"), QStringLiteral("filled"), 0, this);
  saveButton->setObjectName(QStringLiteral("saveAuth"));
  // The default button, so Return in a field runs save.
  saveButton->setDefault(true);
  actions->addWidget(cancel);
  actions->addWidget(saveButton);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(saveButton, &QPushButton::clicked, this, &AuthDialog::save);

  keepTypedWork(QStringLiteral("Discard this authorization?"), [this] {
    // pad_ is a QPointer and is null whenever the chosen way is not "In person", so only a drawn
    // signature on a live pad counts as typed work.
    return name_->text() != nameAtOpening_ ||
           (amountEdit_ && amountEdit_->text() != amountAtOpening_) || (pad_ && !pad_->isEmpty());
  });
  // Builds the way area for the starting way, "In person", and sets the first wording.
  showWay();
}

bool AuthDialog::eventFilter(QObject* o, QEvent* e) {
  // Keeps the "$" 12 pixels in and vertically centred: a 40-high field with an 18-high label puts
  // it at y 11.
  if (o == amountEdit_ && e->type() == QEvent::Resize)
    if (auto* dollar = amountEdit_->findChild<QLabel*>(QStringLiteral("amountPrefix")))
      dollar->move(12, (amountEdit_->height() - dollar->height()) / 2);
  return AppDialog::eventFilter(o, e);
}

std::optional<double> AuthDialog::amount() const {
  // Without a field, a positive amount goes through the same two-place text and parsing as a typed
  // one; zero or less is returned as it stands.
  if (!amountEdit_) return amount_ > 0 ? parseAmount(fixedText(amount_, 2)) : amount_;
  const QString text = amountEdit_->text().trimmed();
  // An empty field means the opening amount, not "no number", so save still proceeds.
  if (text.isEmpty()) return amount_;
  return parseAmount(text);
}

QString AuthDialog::wording() const { return wording_->text(); }
QString AuthDialog::message() const { return message_->isHidden() ? QString() : message_->text(); }

void AuthDialog::refreshWording() {
  // While the typed text does not parse, the sentence uses the opening amount.
  wording_->setText(authWording(kind_, amount().value_or(amount_)));
}

void AuthDialog::chooseWay(const QString& way) {
  // Ways not offered by authWays are ignored, so the dialog never shows a way without a chip.
  if (!authWays().contains(way)) return;
  way_ = way;
  message_->hide();
  showWay();
}

void AuthDialog::showWay() {
  for (QPushButton* chip : chips_) {
    const bool on = chip->text() == way_;
    chip->setChecked(on);
    // The chip's look comes from its "kind" property; unpolish and polish make the stylesheet read
    // the new value.
    chip->setProperty("kind", on ? QStringLiteral("tonal") : QStringLiteral("outlined"));
    chip->style()->unpolish(chip);
    chip->style()->polish(chip);
  }
  // the pad lives only while "In person" is chosen: switching away loses the drawing
  if (wayWidget_) {
    // The old way area leaves the layout, hides at once and is deleted later; the pad inside it
    // goes with it, which nulls pad_.
    wayArea_->removeWidget(wayWidget_);
    wayWidget_->hide();
    wayWidget_->deleteLater();
    wayWidget_ = nullptr;
  }
  wayWidget_ = new QWidget;
  auto* l = new QVBoxLayout(wayWidget_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  if (way_ == QLatin1String("In person")) {
    l->addWidget(makeLabel(QStringLiteral("Customer signs here"), 12, 400, false, wayWidget_));
    l->addSpacing(4);
    // A fresh, empty pad each time "In person" is shown.
    pad_ = new SignaturePad(wayWidget_);
    l->addWidget(pad_);
    auto* clear = makeButton(QStringLiteral("Clear"), QStringLiteral("text"), 0, wayWidget_);
    // The pad is the connection's context, so the Clear connection ends with the pad.
    connect(clear, &QPushButton::clicked, pad_.data(), &SignaturePad::clear);
    l->addWidget(clear, 0, Qt::AlignRight);
  } else {
    pad_ = nullptr;
    const auto& me = AppData::i().me;
    // The note names the chosen way and the signed-in user's name, or "the advisor" when nobody is
    // signed in.
    auto* note = makeLabel(QStringLiteral("Recorded as a %1 approval by %2 with the date and time.")
                               .arg(way_, me ? me->name : QStringLiteral("the advisor")),
                           12, 400, true, wayWidget_);
    note->setWordWrap(true);
    l->addWidget(note);
  }
  wayArea_->addWidget(wayWidget_);
  refreshWording();
}

void AuthDialog::save() {
  const QString name = name_->text().trimmed();
  // An empty name leaves the dialog open with no message.
  if (name.isEmpty()) return;
  const std::optional<double> value = amount();
  if (!value) {
    message_->setText(QStringLiteral(
        "The amount is not a number Velmora takes. Type it like 1,234.50, up to 999,999,999.99."));
    // The message is announced as well as shown, so it is heard without moving focus.
    announce(message_, message_->text());
    message_->show();
    return;
  }
  message_->hide();
  QString signature;
  if (way_ == QLatin1String("In person")) {
    // "In person" needs ink on the pad; with an empty pad the dialog stays open silently.
    if (!pad_ || pad_->isEmpty()) return;
    signature = pad_->toPngBase64();
  }
  Auth a;
  a.kind = kind_;
  a.name = name;
  a.how = way_;
  a.time = DateTime::now();
  a.amount = *value;
  const auto& me = AppData::i().me;
  // The record names the signed-in user, or nobody when no one is signed in.
  a.by = me ? me->name : QString();
  a.signature = signature;
  // result_ is set before accept so the finished handler can read it.
  result_ = a;
  accept();
}

// ---- Card ----

namespace {
// Looks the job up in the store at each call, so a card built from an id never holds a stale
// pointer.
Ticket* storedTicket(const QString& id) { return AppData::i().job(id); }
}  // namespace

AuthCard::AuthCard(JobRef job, const QString& kind, double amount, bool readOnly, QWidget* parent)
    : Section(authTitle(kind), {}, nullptr, parent),
      job_(std::move(job)),
      kind_(kind),
      amount_(amount),
      readOnly_(readOnly) {
  // Rows live in their own layout so refresh can empty it without touching the button row.
  auto* holder = new QWidget(this);
  list_ = new QVBoxLayout(holder);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(6);
  addWidget(holder);
  // A read-only card has no button, and button_ stays null.
  if (!readOnly_) {
    button_ = makeButton(QString(), QStringLiteral("tonal"), kPenIcon, this);
    connect(button_, &QPushButton::clicked, this, &AuthCard::take);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 0);
    row->addWidget(button_);
    row->addStretch(1);
    content()->addLayout(row);
  }
  refresh();
}

AuthCard::AuthCard(const QString& ticketId, const QString& kind, double amount, bool readOnly,
                   QWidget* parent)
    : AuthCard([ticketId] { return storedTicket(ticketId); }, kind, amount, readOnly, parent) {}

int AuthCard::rows() const {
  int n = 0;
  // Only widgets flagged "authRow" count, so the wording shown for a job without consents gives 0.
  for (int i = 0; i < list_->count(); ++i)
    if (list_->itemAt(i)->widget() && list_->itemAt(i)->widget()->property("authRow").toBool()) ++n;
  return n;
}

void AuthCard::refresh() {
  // Empties the list: widgets are deleted later and each layout item now.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  QList<Auth> mine;
  // Consents of this card's kind, in the order the job stores them; with no job the list stays
  // empty.
  if (const Ticket* t = job_())
    for (const Auth& a : t->auths)
      if (a.kind == kind_) mine << a;
  if (mine.isEmpty()) {
    // With none recorded the card shows the consent sentence for the opening amount.
    auto* wording = makeLabel(authWording(kind_, amount_), 13, 400, true);
    wording->setWordWrap(true);
    list_->addWidget(wording);
  }
  for (const Auth& a : mine) list_->addWidget(rowFor(a));
  if (button_) {
    button_->setText(mine.isEmpty() ? QStringLiteral("Get customer authorization")
                                    : QStringLiteral("Add another"));
    // A job page shows an authorization card for each kind: the button says which.
    button_->setAccessibleName(authTitle(kind_) + QStringLiteral(": ") + button_->text());
  }
}

QWidget* AuthCard::rowFor(const Auth& a) {
  auto* row = new QWidget;
  row->setProperty("authRow", true);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 4, 0, 4);
  l->setSpacing(12);
  QImage sig;
  // sigBytes gives the stored image bytes when there are any; an image that does not load leaves
  // sig null.
  if (auto bytes = sigBytes(a)) sig.loadFromData(*bytes);
  if (!sig.isNull()) {
    auto* box = new QLabel(row);
    box->setFixedSize(90, 40);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("background: white; border-radius: 4px;"));
    box->setPixmap(
        QPixmap::fromImage(sig.scaled(86, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    l->addWidget(box);
  } else {
    // no usable signature (phone, text, e-mail, or an image that does not decode)
    auto* avatar = theme::iconLabel(kPhoneIcon, 20, theme::kOnPrimaryContainer, row);
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;")
                              .arg(theme::css(theme::kPrimaryContainer)));
    l->addWidget(avatar);
  }
  QString title = a.name + QStringLiteral(" · ") + a.how;
  // The amount shows only when above zero.
  if (a.amount > 0) title += QStringLiteral(" · ") + money(a.amount);
  QString subtitle = stampOf(a.time);
  if (!a.by.isEmpty()) subtitle += QStringLiteral(" · taken by ") + a.by;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeLabel(title, 14, 600, false, row));
  texts->addWidget(makeLabel(subtitle, 12, 400, true, row));
  l->addLayout(texts, 1);
  l->addWidget(theme::iconLabel(icons::kVerified, 22, kCheckGreen, row));
  return row;
}

void AuthCard::take() {
  const Ticket* t = job_();
  // Nothing opens for a missing job, a read-only card or while a dialog is already up; dialog_
  // turns null once the dialog closes and deletes itself.
  if (!t || readOnly_ || dialog_) return;
  dialog_ = new AuthDialog(kind_, amount_, t->customer, this);
  dialog_->setAttribute(Qt::WA_DeleteOnClose);
  // Over the window, not inside the card: it still goes with the card.
  connect(this, &QObject::destroyed, dialog_, &QObject::deleteLater);
  connect(dialog_, &QDialog::finished, this, [this](int code) {
    // The result is read while the dialog still exists, before its delete-on-close runs.
    if (code == QDialog::Accepted && dialog_ && dialog_->result()) record(*dialog_->result());
  });
  // open() shows it window-modal and returns at once; the handler above does the recording.
  dialog_->open();
}

void AuthCard::record(const Auth& auth) {
  Ticket* t = job_();  // looked up again: the job may have been replaced meanwhile
  if (!t) return;
  // Appended to the job found now, which may differ from the one the dialog opened for.
  t->auths.append(auth);
  // A job without a customer takes the name the consent was given under.
  if (t->customer.isEmpty()) t->customer = auth.name;
  AppData::i().save();
  refresh();
  Q_EMIT recorded();
}
