/*
 * Builds and refreshes the warranty tab's intelligence section: a readiness score with a coloured
 * bar, advice cards with optional fix buttons and a "Fix all" button, a tile of maker and general
 * tips that opens and closes, and the list of check items. showFor derives everything from the
 * inputs and passes each part to showAdvice, showTips and showItems. Each of those compares its
 * part with the cached advice_, tips_ or items_ and rebuilds its box only when they differ. A
 * rebuild empties the box through clearBox, which detaches the old widgets and defers their
 * deletion. Fix buttons change no inputs themselves; they call fixOne_ or fixAll_ from the owner.
 */
#include "app/workspace/warranty_intel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/theme.h"

namespace {

const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kYellow(0xFA, 0xCC, 0x15);
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kTeal(0x2D, 0xD4, 0xBF);
constexpr char32_t kLightbulb = 0xe0f0;
constexpr char32_t kCheckCircle = 0xe86c;
constexpr char32_t kCircle = 0xe836;
constexpr char32_t kExpandMore = 0xe5cf;
constexpr char32_t kExpandLess = 0xe5ce;

// Added after the maker's own tips in showTips, so they show even when no maker tips are found.
const char* const kGeneralTips[] = {
    "Put every code in the story with its module and status, engine (ECM / PCM) and the module "
    "you repaired. Stories without codes get rejected.",
    "Write the readings you took (volts, ohms, pressures, temperatures). Measurements back up the "
    "diagnosis time.",
    "Make the labor op match the story. When the story and the op code disagree, the claim stops "
    "for review.",
};

// makeLabel with word wrap turned on, for any text that may run past one line.
QLabel* wrapped(const QString& text, double size, int weight, bool muted, QWidget* parent) {
  QLabel* l = makeLabel(text, size, weight, muted, parent);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// takeAt(0) is called until it returns null, which empties the layout front to back. Each layout
// item is deleted at once, while its widget goes through deleteLater. The box must already have a
// layout, because l is used without a check.
void clearBox(QWidget* box) {
  QLayout* l = box->layout();
  while (QLayoutItem* item = l->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of the tree at once; deleted later, as a button of it may be sending its click.
      w->hide();
      // Dropping the parent takes the widget out of the box's children, so it no longer counts or
      // draws even before the deferred delete runs.
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
}

// Both thresholds are inclusive: 0.85 is green, 0.84 and 0.6 are yellow, and 0.59 is red. showFor
// uses the same 0.85 cut for "Ready to submit".
QColor scoreColor(double score) {
  if (score >= 0.85) return kGreen;
  if (score >= 0.6) return kYellow;
  return kRed;
}

// Joins the part, the setup steps and the follow-up with middle dots. For example, an empty part
// with programming and calibration set and a non-empty fix gives "programmed, calibrated · add the
// follow-up", which becomes "Programmed, calibrated · add the follow-up". When none of these apply
// the result is empty, and showAdvice then adds no fix button.
QString adviceFixLabel(const PartAdvice& a) {
  QStringList pieces;
  if (!a.part.isEmpty()) pieces << QStringLiteral("Part: ") + a.part;
  QStringList steps;
  if (a.needsProgramming) steps << QStringLiteral("programmed");
  if (a.needsConfiguration) steps << QStringLiteral("configured");
  if (a.needsCalibration) steps << QStringLiteral("calibrated");
  if (!steps.isEmpty()) pieces << steps.join(QStringLiteral(", "));
  if (!a.fix.isEmpty()) pieces << QStringLiteral("add the follow-up");
  QString label = pieces.join(QStringLiteral(" \u00b7 "));
  // Only a leading lowercase 'p' is raised. A label that opens with "configured", "calibrated" or
  // "add the follow-up" keeps its lowercase start.
  if (label.startsWith(QLatin1Char('p'))) label[0] = QLatin1Char('P');
  return label;
}

// The 8 px bar filled to the score.
class IntelSection::ScoreBar : public QWidget {
 public:
  explicit ScoreBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(8);
    setObjectName(QStringLiteral("scoreBar"));
  }
  // Skips the repaint when neither the score nor the colour changed.
  void set(double score, const QColor& color) {
    if (score == score_ && color == color_) return;
    score_ = score;
    color_ = color;
    update();
  }
  double score() const { return score_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QPainterPath track;
    track.addRoundedRect(rect(), 6, 6);
    p.fillPath(track, theme::kContainerHighest);
    // A score of zero or below draws only the empty track. Above zero, the fill width is the score
    // clamped to 0..1 times the width, so 0.5 on a 200 px bar fills 100 px.
    if (score_ <= 0) return;
    // Clipping to the rounded track gives the fill's left end the same rounded corners as the
    // track.
    p.setClipPath(track);
    p.fillRect(QRectF(0, 0, width() * qBound(0.0, score_, 1.0), height()), color_);
  }

 private:
  // Starts at -1 so the first set() call always differs and triggers a paint.
  double score_ = -1;
  QColor color_;
};

// Builds, top to bottom, the score row, the bar, the Fix all button (hidden), the advice box, the
// tips tile, the check items box and a footnote. All of them start empty until showFor fills them.
IntelSection::IntelSection(std::function<void(const PartAdvice&)> fixOne,
                           std::function<void(const QList<PartAdvice>&)> fixAll, QWidget* parent)
    : Section(QStringLiteral("Warranty Intelligence"), {}, nullptr, parent),
      fixOne_(std::move(fixOne)),
      fixAll_(std::move(fixAll)) {
  setObjectName(QStringLiteral("intelligence"));
  content()->setSpacing(10);

  auto* scoreRow = new QHBoxLayout;
  score_ = makeLabel(QString(), 16, 900, false, this);
  score_->setObjectName(QStringLiteral("score"));
  scoreNote_ = makeLabel(QString(), 12, 400, true, this);
  scoreNote_->setObjectName(QStringLiteral("scoreNote"));
  scoreRow->addWidget(score_, 1);
  scoreRow->addWidget(scoreNote_);
  content()->addLayout(scoreRow);
  bar_ = new ScoreBar(this);
  content()->addWidget(bar_);

  fixAllButton_ = makeButton(QString(), QStringLiteral("filled"), 0, this);
  fixAllButton_->setObjectName(QStringLiteral("fixAll"));
  fixAllButton_->setIcon(theme::icon(icons::kAutoFix, Qt::black, 18));
  fixAllButton_->setStyleSheet(
      QStringLiteral("QPushButton { background: #22C55E; color: #000000; } QPushButton:hover { "
                     "background: #4ADE80; }"));
  fixAllButton_->hide();
  connect(fixAllButton_, &QPushButton::clicked, this, [this] {
    // The list is copied before the call, so the callback keeps a stable list even if it leads to
    // a refresh that replaces advice_.
    const QList<PartAdvice> shown = advice_;
    if (fixAll_) fixAll_(shown);
  });
  content()->addWidget(fixAllButton_, 0, Qt::AlignLeft);

  adviceBox_ = new QWidget(this);
  auto* al = new QVBoxLayout(adviceBox_);
  al->setContentsMargins(0, 0, 0, 0);
  al->setSpacing(8);
  content()->addWidget(adviceBox_);

  // The maker tips: a tile that opens and closes.
  auto* tile = new QFrame(this);
  tile->setObjectName(QStringLiteral("tipsTile"));
  tile->setStyleSheet(QStringLiteral(
      "QFrame#tipsTile { background: #121019; border: 1px solid #2C2638; border-radius: 12px; }"));
  auto* tl = new QVBoxLayout(tile);
  tl->setContentsMargins(12, 8, 12, 10);
  tl->setSpacing(6);
  // The whole head opens and closes the tile, not only its chevron.
  auto* headCard = new TapCard(tile);
  headCard->setObjectName(QStringLiteral("tipsHead"));
  headCard->setStyleSheet(QStringLiteral("TapCard { background: transparent; border: none; }"));
  auto* head = new QHBoxLayout(headCard);
  head->setContentsMargins(0, 0, 0, 0);
  head->addWidget(theme::iconLabel(icons::kChecklist, 22, theme::kSecondary, headCard));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  tipsTitle_ = makeLabel(QString(), 14, 700, false, headCard);
  tipsTitle_->setObjectName(QStringLiteral("tipsTitle"));
  tipsSub_ = makeLabel(QString(), 12, 400, true, headCard);
  tipsSub_->setObjectName(QStringLiteral("tipsSubtitle"));
  titles->addWidget(tipsTitle_);
  titles->addWidget(tipsSub_);
  head->addLayout(titles, 1);
  tipsHead_ = new QToolButton(headCard);
  tipsHead_->setObjectName(QStringLiteral("tipsToggle"));
  tipsHead_->setCheckable(true);
  tipsHead_->setAccessibleName(QStringLiteral("Maker tips"));
  tipsHead_->setProperty("expanded", false);  // read as collapsed or expanded
  tipsHead_->setIcon(theme::icon(kExpandMore, theme::kMuted, 22));
  tipsHead_->setCursor(Qt::PointingHandCursor);
  head->addWidget(tipsHead_);
  // A tap anywhere on the head toggles the chevron button. Its toggled signal below does the
  // opening and closing, so both paths share one handler.
  connect(headCard, &TapCard::tapped, tipsHead_, &QToolButton::toggle);
  tl->addWidget(headCard);
  tipsBody_ = new QWidget(tile);
  tipsBody_->setObjectName(QStringLiteral("tipsBody"));
  auto* bl = new QVBoxLayout(tipsBody_);
  bl->setContentsMargins(34, 4, 0, 2);
  bl->setSpacing(6);
  tipsBody_->hide();
  tl->addWidget(tipsBody_);
  // Shows or hides the body, keeps the "expanded" property and the chevron icon in step, and then
  // emits tipsToggled(open).
  connect(tipsHead_, &QToolButton::toggled, this, [this](bool open) {
    tipsBody_->setVisible(open);
    tipsHead_->setProperty("expanded", open);
    tipsHead_->setIcon(theme::icon(open ? kExpandLess : kExpandMore, theme::kMuted, 22));
    Q_EMIT tipsToggled(open);
  });
  content()->addWidget(tile);

  itemsBox_ = new QWidget(this);
  auto* il = new QVBoxLayout(itemsBox_);
  il->setContentsMargins(0, 4, 0, 0);
  il->setSpacing(6);
  content()->addWidget(itemsBox_);

  QLabel* foot =
      wrapped(QStringLiteral("Built-in tech knowledge that works offline. Always confirm "
                             "the part and procedure in the OEM service information."),
              11, 400, true, this);
  content()->addWidget(foot);
}

// Goes through setChecked, so toggled, and with it tipsToggled, fires only when the state actually
// changes.
void IntelSection::setTipsOpen(bool open) { tipsHead_->setChecked(open); }

bool IntelSection::tipsOpen() const { return tipsHead_->isChecked(); }

void IntelSection::showFor(const WarrantyInput& w, const QString& vehicle) {
  const QList<CheckItem> items = storyCheck(w);
  qsizetype passed = 0;
  for (const CheckItem& i : items) passed += i.ok ? 1 : 0;
  // The score is passed items over all items. For example, 5 of 6 gives 0.833, which is yellow
  // with "Fill the gaps below". With no items the score is 0, which is red.
  const double score = items.isEmpty() ? 0.0 : double(passed) / double(items.size());
  const QColor color = scoreColor(score);
  const QString text = QStringLiteral("Warranty-ready: %1 of %2").arg(passed).arg(items.size());
  // The label is restyled only when its text or colour changed. The colour is compared through the
  // "colour" property stored on the label just below.
  if (text != scoreText_ || score_->property("colour").toString() != color.name()) {
    scoreText_ = text;
    score_->setText(text);
    score_->setProperty("colour", color.name());
    score_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    scoreNote_->setText(score >= 0.85 ? QStringLiteral("Ready to submit")
                                      : QStringLiteral("Fill the gaps below"));
  }
  bar_->set(score, color);
  showAdvice(partAdvice(w));
  // The tips lookup gets the vehicle text, the year and the model joined by spaces.
  showTips(oemClaimTips(vehicle + QLatin1Char(' ') + w.qYear + QLatin1Char(' ') + w.qModel, w));
  showItems(items);
}

void IntelSection::showAdvice(const QList<PartAdvice>& advice) {
  // Rebuilds only when the list differs or the box does not hold exactly one card per entry.
  if (advice == advice_ && adviceBox_->layout()->count() == advice.size()) return;
  advice_ = advice;
  // Shown only from two entries up, and its text counts them, for example "Fix all 3 for me".
  fixAllButton_->setVisible(advice.size() >= 2);
  fixAllButton_->setText(QStringLiteral("Fix all %1 for me").arg(advice.size()));
  clearBox(adviceBox_);
  for (const PartAdvice& a : advice) {
    auto* card = new QFrame(adviceBox_);
    card->setObjectName(QStringLiteral("adviceCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#adviceCard { background: #1E1A28; border: 1px solid #3A3248; "
                       "border-radius: 12px; }"));
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(12, 10, 12, 10);
    cl->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(theme::iconLabel(kLightbulb, 20, kYellow, card), 0, Qt::AlignTop);
    QLabel* title = wrapped(a.title, 14, 700, false, card);
    title->setObjectName(QStringLiteral("adviceTitle"));
    head->addWidget(title, 1);
    cl->addLayout(head);
    cl->addWidget(wrapped(a.text, 13, 400, false, card));
    const QString label = adviceFixLabel(a);
    // An empty label means the entry offers no fix, so the card gets no button.
    if (!label.isEmpty()) {
      QPushButton* fix = makeButton(QString(), QStringLiteral("tonal"), icons::kAutoFix, card);
      fix->setObjectName(QStringLiteral("adviceFix"));
      fix->setProperty("label", label);
      fix->setToolTip(label);
      // At most two lines, cut with an ellipsis.
      auto* bl = new QHBoxLayout(fix);
      bl->setContentsMargins(40, 6, 14, 6);
      auto* text = new ElidedLabel(label, fix, 2);
      text->setFont(theme::font(13, 700));
      text->setObjectName(QStringLiteral("fixLabel"));
      text->setStyleSheet(QStringLiteral("color: #E9DDFF;"));
      text->setAttribute(Qt::WA_TransparentForMouseEvents);
      bl->addWidget(text);
      // The minimum height is one line plus 20 px of padding. The Minimum vertical policy lets the
      // button grow when the label needs a second line.
      fix->setMinimumHeight(text->fontMetrics().lineSpacing() + 20);
      // A push button keeps one height; this one grows to the label's second line.
      fix->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
      fix->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 12px; }"));
      // The entry is captured by value, so the callback gets this entry even after advice_ has
      // been replaced.
      const PartAdvice entry = a;
      connect(fix, &QPushButton::clicked, this, [this, entry] {
        if (fixOne_) fixOne_(entry);
      });
      cl->addWidget(fix);
    }
    adviceBox_->layout()->addWidget(card);
  }
  adviceBox_->setVisible(!advice.isEmpty());
}

void IntelSection::showTips(const std::optional<OemTips>& tips) {
  // tips_ nests two optionals. Empty means nothing has been shown yet, so the first call always
  // builds the tile, even when there are no maker tips. After that, an equal value skips the
  // rebuild.
  if (tips_ && *tips_ == tips) return;
  tips_ = tips;
  tipsTitle_->setText(tips ? QStringLiteral("Warranty admin tips: ") + tips->make
                           : QStringLiteral("Warranty admin tips"));
  tipsSub_->setText(tips ? QStringLiteral("From ") + tips->make +
                               QStringLiteral(" warranty bulletins")
                         : QStringLiteral("Pick the make to see brand tips"));
  clearBox(tipsBody_);
  // Maker tips come first and the general tips follow. With no maker tips, only the general ones
  // appear.
  QStringList all = tips ? tips->tips : QStringList();
  for (const char* t : kGeneralTips) all << QString::fromUtf8(t);
  for (const QString& t : all) {
    auto* row = new QWidget(tipsBody_);
    row->setObjectName(QStringLiteral("tip"));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    QLabel* bullet = makeLabel(QStringLiteral("\u2022  "), 13, 700, false, row);
    bullet->setStyleSheet(QStringLiteral("color: %1;").arg(kTeal.name()));
    rl->addWidget(bullet, 0, Qt::AlignTop);
    QLabel* text = wrapped(t, 13, 400, false, row);
    text->setObjectName(QStringLiteral("tipText"));
    rl->addWidget(text, 1);
    tipsBody_->layout()->addWidget(row);
  }
}

void IntelSection::showItems(const QList<CheckItem>& items) {
  // The same rule as showAdvice: rebuild when the list differs or the row count no longer matches
  // it.
  if (items == items_ && itemsBox_->layout()->count() == items.size()) return;
  items_ = items;
  clearBox(itemsBox_);
  for (const CheckItem& item : items) {
    auto* row = new QWidget(itemsBox_);
    row->setObjectName(QStringLiteral("checkItem"));
    row->setProperty("ok", item.ok);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(10);
    rl->addWidget(
        theme::iconLabel(item.ok ? kCheckCircle : kCircle, 20, item.ok ? kGreen : kYellow, row), 0,
        Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* title = wrapped(item.title, 13, 700, false, row);
    title->setObjectName(QStringLiteral("itemTitle"));
    // An item that has not passed gets a highlighted title and its hint line below it. A passed
    // item shows only its title.
    if (!item.ok) title->setStyleSheet(QStringLiteral("color: #FEF08A;"));
    texts->addWidget(title);
    if (!item.ok) {
      QLabel* hint = wrapped(item.hint, 12, 400, true, row);
      hint->setObjectName(QStringLiteral("itemHint"));
      texts->addWidget(hint);
    }
    rl->addLayout(texts, 1);
    itemsBox_->layout()->addWidget(row);
  }
}
