/*
 * Builds the "Cloud account" screen, which shows one of three views chosen from the cloud
 * service's state: a not-available note, a sign-in and create-account form, or a signed-in view
 * with the account, unsynced jobs, an owner's shops and the team. The constructor builds the first
 * two views once and connects the service's changed signal to _tick. _tick picks the view and
 * rebuilds the signed-in one from scratch each time. The form actions (_go, _google, _reset) are
 * coroutines that await the service and write their outcome into busy_ and status_; updateForm
 * then copies those into the widgets. The counter action_ lets a later action or a sign-out drop
 * an earlier action's result, and QPointer checks keep coroutines from touching a page that no
 * longer exists.
 */
#include "app/cloud/cloud_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/records/workflow.h"
#include "app/services/cloud.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"

namespace {

// Icon code points handed to theme::iconLabel, theme::icon and makeButton for the marks their
// names give.
constexpr char32_t kRadioChecked = 0xe837;
constexpr char32_t kHome = 0xe88a;
constexpr char32_t kRefresh = 0xe5d5;
constexpr char32_t kMail = 0xe158;
constexpr char32_t kMoreVert = 0xe5d4;
constexpr char32_t kCloudOff = 0xe2c1;
// kGreen colours the signed-in mark; kYellow colours the status text and the icons of unsynced
// jobs.
const QColor kGreen{0x22, 0xC5, 0x5E};
const QColor kYellow{0xFA, 0xCC, 0x15};

// Main button text for as long as busy_ is set.
const QString kWait = QStringLiteral("One moment…");

// Falls back to the raw role key when roleLabel returns an empty string, so a role with no label
// still shows its key instead of a blank.
QString roleText(const QString& role) {
  const QString label = roleLabel(role);
  return label.isEmpty() ? role : label;
}

// Reads a string field from an invite. A missing key or a non-string value gives an empty QString
// instead of reaching get<std::string>, which would throw on a non-string.
QString jsonText(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                          : QString();
}

// Word wrap keeps long texts, such as lastError in view 1, within the page width.
QLabel* note(const QString& text, QWidget* parent, double size = 13) {
  QLabel* l = makeLabel(text, size, 400, true, parent);
  l->setWordWrap(true);
  return l;
}

// A column inside a section, with room between its rows.
QVBoxLayout* rowsOf(Section* s) {
  // The holder widget owns the returned layout. Callers take rows->parentWidget() as the parent of
  // the rows they add, so those rows sit inside the section.
  auto* holder = new QWidget(s);
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  s->addWidget(holder);
  return l;
}

// A row: a leading mark, a title with a second line, and what trails it.
QWidget* listRow(QWidget* lead, const QString& title, const QString& line, QWidget* parent,
                 const QString& objectName) {
  // objectName lets a row be found by name, and its two labels are always named "title" and
  // "line". lead is reparented into the row, so callers may create it with no parent, as with
  // iconBadge(kMail, nullptr). The text column's stretch factor of 1 pushes trailing widgets,
  // added later through row->layout(), to the right edge.
  auto* row = new QWidget(parent);
  row->setObjectName(objectName);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  lead->setParent(row);
  l->addWidget(lead);
  auto* col = new QVBoxLayout;
  col->setSpacing(1);
  QLabel* t = makeLabel(title, 0, 700, false, row);
  t->setObjectName(QStringLiteral("title"));
  QLabel* second = makeLabel(line, 13, 400, true, row);
  second->setObjectName(QStringLiteral("line"));
  // Long names and addresses wrap instead of widening the page.
  for (QLabel* label : {t, second}) {
    label->setWordWrap(true);
    // The Ignored horizontal policy lets the layout make a label narrower than its text, so the
    // text wraps instead of widening the row.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(label);
  }
  l->addLayout(col, 1);
  return row;
}

// Centres a 20-pixel icon in a 36 by 36 square. A border radius of 18 is half that size, which
// turns the background into a disc.
QLabel* iconBadge(char32_t icon, QWidget* parent) {
  QLabel* b = theme::iconLabel(icon, 20, theme::kOnPrimaryContainer, parent);
  b->setAlignment(Qt::AlignCenter);
  b->setFixedSize(36, 36);
  b->setStyleSheet(QStringLiteral("background: #3B2A60; border-radius: 18px;"));
  return b;
}

}  // namespace

// ---- GoogleG and GoogleButton ----

GoogleG::GoogleG(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

// Everything scales from the box width. For a 20-pixel box the stroke is s = 4 and the circle's
// diameter is d = 16, starting 2 pixels in. The stroke is centred on the circle, so the ring spans
// exactly 0 to 20. The bar then runs from x = 10 for 10 - 1 = 9 pixels and is 4 pixels tall,
// centred vertically.
void GoogleG::paint(QPainter& p, const QRectF& box) {
  const qreal w = box.width(), h = box.height();
  const qreal s = 0.2 * w;
  const qreal d = w - s;
  const QRectF circle(box.left() + s / 2, box.top() + h / 2 - d / 2, d, d);
  // Angles clockwise from the x axis with y down; Qt counts them the other way.
  struct Arc {
    QRgb colour;
    qreal start, sweep;
  };
  // Each arc ends where the next begins: red runs from -40 to -140, yellow to -230, green to -325
  // (which is 35), and blue from 35 back to 0. The only gap is the 40 degrees between 0 and -40,
  // above the bar, which forms the opening of the G.
  static const Arc arcs[] = {{0xFFEA4335, -40, -100},
                             {0xFFFBBC05, -140, -90},
                             {0xFF34A853, -230, -95},
                             {0xFF4285F4, 35, -35}};
  // save and restore leave the caller's pen, brush and render hints as they were; GoogleButton
  // draws its text with the same painter afterwards.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  for (const Arc& a : arcs) {
    p.setPen(QPen(QColor::fromRgba(a.colour), s, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Negating both angles turns them into Qt's counter-clockwise convention, and Qt counts in
    // sixteenths of a degree. For example, red's start of -40 becomes 640.
    p.drawArc(circle, int(-a.start * 16), int(-a.sweep * 16));
  }
  p.fillRect(QRectF(box.left() + w / 2, box.top() + h / 2 - s / 2, w / 2 - s / 4, s),
             QColor::fromRgba(0xFF4285F4));
  p.restore();
}

void GoogleG::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, rect());
}

// An empty std::function leaves the button disabled and unconnected; paintEvent then fills it grey
// instead of white.
GoogleButton::GoogleButton(std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(QStringLiteral("googleButton"));
  setText(QStringLiteral("Sign in with Google"));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(44);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setEnabled(bool(onPressed));
  if (onPressed) connect(this, &QAbstractButton::clicked, this, std::move(onPressed));
}

// The fixed height of 44 matches setFixedHeight, and the widths leave room for the mark and the
// label.
QSize GoogleButton::sizeHint() const { return {240, 44}; }
QSize GoogleButton::minimumSizeHint() const { return {200, 44}; }

// The button paints itself entirely. Shrinking the rectangle by half a pixel puts the 1-pixel
// outline on pixel centres, and a radius of 22 is half the 44-pixel height, which makes the ends
// round.
void GoogleButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor::fromRgba(0xFF747775), 1));
  p.setBrush(isEnabled() ? QColor(Qt::white) : QColor::fromRgba(0xFFE0E0E0));
  p.drawRoundedRect(pill, 22, 22);
  QFont f = theme::font(15, 600);
  p.setFont(f);
  const QFontMetricsF fm(f);
  const qreal textWidth = fm.horizontalAdvance(text());
  // The mark and the text are centred together: 20 for the mark, a gap of 10, then the text's
  // advance. For a 240-wide button with 150 pixels of text, total is 180 and x is 30, so the mark
  // is drawn at 30 and the text at 60.
  const qreal total = 20 + 10 + textWidth;
  const qreal x = (width() - total) / 2;
  GoogleG::paint(p, QRectF(x, (height() - 20) / 2.0, 20, 20));
  p.setPen(QColor::fromRgba(0xFF1F1F1F));
  p.drawText(QRectF(x + 30, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  // Because QAbstractButton draws nothing here, keyboard focus is shown as a 2-pixel ring one
  // pixel inside the pill.
  if (hasFocus()) {
    p.setPen(QPen(theme::kFocus, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(pill.adjusted(1, 1, -1, -1), 21, 21);
  }
}

// ---- The page ----

CloudPage::CloudPage(Cloud* cloud, QWidget* parent)
    : Page(QStringLiteral("Cloud account"), parent), cloud_(cloud ? *cloud : Cloud::i()) {
  // cloud_ is bound in the initialiser to the given service or to Cloud::i(), and stays fixed for
  // the page's life. The column holds the unavailable section at index 0, the form at 1 and a
  // trailing stretch. _tick inserts the signed-in view at index 2, before the stretch.
  setObjectName(QStringLiteral("cloudPage"));
  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(body());
  scroll->setObjectName(QStringLiteral("cloudScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 8, 16, 24);
  column_->setSpacing(14);
  unavailable_ = buildUnavailable();
  column_->addWidget(unavailable_);
  form_ = buildForm();
  column_->addWidget(form_);
  column_->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  // The direct call to _tick makes the first view match the service without waiting for a changed
  // signal.
  connect(&cloud_, &Cloud::changed, this, &CloudPage::_tick);
  _tick();
}

QWidget* CloudPage::buildUnavailable() {
  auto* s = new Section(QStringLiteral("Cloud not available"));
  s->setObjectName(QStringLiteral("section_unavailable"));
  // Left empty here; _tick fills it each time view 1 shows, since lastError may have changed.
  unavailableText_ = note(QString(), s, 14);
  unavailableText_->setObjectName(QStringLiteral("unavailableText"));
  s->addWidget(unavailableText_);
  return s;
}

QWidget* CloudPage::buildForm() {
  auto* s = new Section(QStringLiteral("Sign in"));
  s->setObjectName(QStringLiteral("section_form"));
  formSection_ = s;
  QVBoxLayout* rows = rowsOf(s);
  QWidget* holder = rows->parentWidget();
  formIntro_ = note(QString(), holder);
  formIntro_->setObjectName(QStringLiteral("formIntro"));
  rows->addWidget(formIntro_);
  // The press callback checks a QPointer before calling _google, so it does nothing once the page
  // is gone.
  QPointer<CloudPage> self = this;
  google_ = new GoogleButton(
      [self] {
        if (self) self->_google();
      },
      holder);
  rows->addWidget(google_);

  // A divider with "or use email" in its middle.
  auto* divider = new QWidget(holder);
  auto* dl = new QHBoxLayout(divider);
  dl->setContentsMargins(0, 4, 0, 4);
  dl->setSpacing(10);
  auto line = [divider] {
    auto* f = new QFrame(divider);
    f->setFixedHeight(1);
    f->setStyleSheet(QStringLiteral("background: #3A3248; border: none;"));
    return f;
  };
  dl->addWidget(line(), 1);
  dl->addWidget(makeLabel(QStringLiteral("or use email"), 12, 400, true, divider));
  dl->addWidget(line(), 1);
  rows->addWidget(divider);

  auto options = [](const QString& key, std::optional<Keyboard> keyboard = std::nullopt) {
    FieldOptions o;
    o.key = key;
    o.keyboard = keyboard;
    return o;
  };
  // The fields get a no-op change callback. Their text is read only when the main button or
  // "Forgot password" is pressed.
  const auto ignore = [](const QString&) {};
  name_ = new Field(QStringLiteral("Your name"), QString(), ignore,
                    options(QStringLiteral("field_name")), holder);
  name_->setObjectName(QStringLiteral("field_name"));
  // The shop-name field starts out with the local shop's current name.
  shopName_ = new Field(QStringLiteral("Shop name (new shops only)"), cloud_.data().shop.name,
                        ignore, options(QStringLiteral("field_shop")), holder);
  shopName_->setObjectName(QStringLiteral("field_shop"));
  email_ = new Field(QStringLiteral("Email"), QString(), ignore,
                     options(QStringLiteral("field_email"), Keyboard::Email), holder);
  email_->setObjectName(QStringLiteral("field_email"));
  password_ = new Field(QStringLiteral("Password (6+ characters)"), QString(), ignore,
                        options(QStringLiteral("field_password")), holder);
  password_->setObjectName(QStringLiteral("field_password"));
  // Password echo and hints that keep the text out of prediction apply only when the field's input
  // is a QLineEdit.
  if (auto* edit = qobject_cast<QLineEdit*>(password_->input())) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  }
  for (Field* f : {name_, shopName_, email_, password_}) rows->addWidget(f);

  statusLabel_ = makeLabel(QString(), 14, 600, false, holder);
  statusLabel_->setObjectName(QStringLiteral("status"));
  statusLabel_->setWordWrap(true);
  statusLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(kYellow)));
  rows->addWidget(statusLabel_);

  main_ = makeButton(QStringLiteral("Sign in"), QStringLiteral("filled"), 0, holder);
  main_->setObjectName(QStringLiteral("mainButton"));
  main_->setMinimumHeight(44);
  // The returned task is not kept. _go guards itself with a QPointer and action_.
  connect(main_, &QPushButton::clicked, this, [this] { _go(); });
  // Return in the form does what its main button says, as in a dialog.
  for (Field* f : {name_, shopName_, email_, password_})
    if (auto* edit = qobject_cast<QLineEdit*>(f->input()))
      connect(edit, &QLineEdit::returnPressed, main_, &QPushButton::click);
  rows->addWidget(main_);
  switch_ = makeButton(QString(), QStringLiteral("text"), 0, holder);
  switch_->setObjectName(QStringLiteral("switchButton"));
  // Switching modes changes only creating_ and the labels; busy_, status_ and typed text stay as
  // they are.
  connect(switch_, &QPushButton::clicked, this, [this] { setCreating(!creating_); });
  rows->addWidget(switch_, 0, Qt::AlignHCenter);
  forgot_ = makeButton(QStringLiteral("Forgot password"), QStringLiteral("text"), 0, holder);
  forgot_->setObjectName(QStringLiteral("forgotButton"));
  connect(forgot_, &QPushButton::clicked, this, [this] { _reset(); });
  rows->addWidget(forgot_, 0, Qt::AlignHCenter);
  return s;
}

void CloudPage::setCreating(bool on) {
  creating_ = on;
  updateForm();
}

// updateForm is the one place that copies creating_, busy_ and status_ into the form widgets, so
// callers set those fields first and then call it. The title is looked up by the object name
// "sectionTitle"; if no such label exists, the title is left unchanged.
void CloudPage::updateForm() {
  if (auto* title = formSection_->findChild<QLabel*>(QStringLiteral("sectionTitle")))
    title->setText(creating_ ? QStringLiteral("Create your account") : QStringLiteral("Sign in"));
  formIntro_->setText(
      creating_ ? QStringLiteral("Starting a new shop? You become its manager and invite your "
                                 "team. Joining a shop? Use the email your manager invited.")
                : QStringLiteral("Everyone in your shop signs in to see the same jobs and chat on "
                                 "every phone, tablet and computer."));
  // While busy_ is set, both the Google button and the main button are disabled, so a second
  // sign-in cannot be started from them.
  google_->setEnabled(!busy_);
  name_->setVisible(creating_);
  shopName_->setVisible(creating_);
  // What a sign-in came to ("No internet connection.") is told as it shows or changes.
  if (statusLabel_->text() != status_) announce(statusLabel_, status_);
  // Comparing with the old text before setText is what limits the announcement to real changes
  // when updateForm runs repeatedly.
  statusLabel_->setText(status_);
  statusLabel_->setVisible(!status_.isEmpty());
  main_->setEnabled(!busy_);
  main_->setText(busy_       ? kWait
                 : creating_ ? QStringLiteral("Create account")
                             : QStringLiteral("Sign in"));
  switch_->setText(creating_ ? QStringLiteral("I already have an account")
                             : QStringLiteral("Create an account"));
  // "Forgot password" shows only in sign-in mode.
  forgot_->setVisible(!creating_);
}

void CloudPage::_tick() {
  // Not available also while the start still runs (it may yet load a kept account's profile).
  const int view = !cloud_.available || !cloud_.hasStarted() ? 1 : !cloud_.profile ? 2 : 3;
  unavailable_->setVisible(view == 1);
  form_->setVisible(view == 2);
  if (view == 1) {
    unavailableText_->setText(
        QStringLiteral("Couldn't reach the cloud on this device. Jobs still save here.\n") +
        cloud_.lastError);
  }
  // The form is refreshed only when it shows. Its typed text survives because form_ is only ever
  // hidden, never rebuilt.
  if (view == 2) updateForm();
  // The signed-in view is made anew; the old one goes once the current event is handled (one of
  // its buttons may be what led here).
  if (signedIn_) {
    signedIn_->hide();
    // Clearing the object name means a lookup for "signedInView" finds only the new view while the
    // old one waits for deletion.
    signedIn_->setObjectName(QString());
    signedIn_->deleteLater();
  }
  if (view == 3) {
    // Index 2 places the view after the two kept sections and before the stretch.
    signedIn_ = buildSignedIn();
    column_->insertWidget(2, signedIn_);
  }
}

// Called only from _tick in view 3, so profile is set. Lists such as members, invites and shops
// are read once here; later changes appear only after the next _tick.
QWidget* CloudPage::buildSignedIn() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("signedInView"));
  auto* l = new QVBoxLayout(view);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(14);
  // me is a copy, so the row texts and the uid check below stay valid whatever later happens to
  // profile.
  const CloudUser me = *cloud_.profile;
  const bool manager = me.role == QLatin1String("manager");
  QPointer<CloudPage> self = this;

  // The account.
  auto* account = new Section(QStringLiteral("Signed in"), {}, nullptr, view);
  account->setObjectName(QStringLiteral("section_account"));
  QVBoxLayout* rows = rowsOf(account);
  QWidget* holder = rows->parentWidget();
  QLabel* mark = theme::iconLabel(icons::kCloudDone, 28, kGreen);
  mark->setFixedSize(36, 36);
  mark->setAlignment(Qt::AlignCenter);
  rows->addWidget(listRow(mark, me.displayName(),
                          me.email + QStringLiteral(" · ") +
                              (cloud_.owner ? QStringLiteral("Owner · ") : QString()) +
                              roleText(me.role),
                          holder, QStringLiteral("accountRow")));
  QPushButton* out = makeButton(QStringLiteral("Sign out"), QStringLiteral("outlined"), 0, holder);
  out->setObjectName(QStringLiteral("signOut"));
  connect(out, &QPushButton::clicked, this, [self, this] {
    // A sign-in or account creation may still be finishing (its first push): it belonged to
    // the account now signed out, so the form is free again and its outcome is dropped.
    ++action_;
    // Bumping action_ makes a running _go or _google see action != action_ after its await and
    // return without touching busy_ or status_.
    if (busy_) {
      busy_ = false;
      status_.clear();
      updateForm();
    }
    // This is an immediately invoked coroutine lambda: self and cloud are parameters, so they are
    // copied into the coroutine frame and survive the co_await. Captures would live only in the
    // temporary closure object.
    [](QPointer<CloudPage> self, Cloud* cloud) -> QCoro::Task<> {
      co_await cloud->signOut();
      if (self) self->_tick();
    }(self, &cloud_);
  });
  rows->addWidget(out, 0, Qt::AlignLeft);
  l->addWidget(account);

  // Jobs that stay on this device, and why, until they sync.
  if (!cloud_.unsynced.isEmpty()) {
    auto* skipped = new Section(QStringLiteral("Not syncing"), {}, nullptr, view);
    skipped->setObjectName(QStringLiteral("section_unsynced"));
    QVBoxLayout* ur = rowsOf(skipped);
    QWidget* uh = ur->parentWidget();
    // Rows are named unsynced_0, unsynced_1 and so on, in list order.
    for (int i = 0; i < cloud_.unsynced.size(); ++i) {
      const UnsyncedJob& job = cloud_.unsynced[i];
      QLabel* icon = theme::iconLabel(kCloudOff, 24, kYellow);
      icon->setFixedSize(36, 36);
      icon->setAlignment(Qt::AlignCenter);
      ur->addWidget(listRow(icon, job.title, job.reason, uh, QStringLiteral("unsynced_%1").arg(i)));
    }
    l->addWidget(skipped);
  }

  // An owner's view of every shop.
  if (cloud_.owner) {
    auto* shops = new Section(QStringLiteral("Owner: every shop"), {}, nullptr, view);
    shops->setObjectName(QStringLiteral("section_owner"));
    QVBoxLayout* sr = rowsOf(shops);
    QWidget* sh = sr->parentWidget();
    sr->addWidget(note(QStringLiteral("Your owner account can open any shop to help them. Only the "
                                      "Firebase console can make an owner."),
                       sh));
    // The back button appears only while another shop is being viewed. It calls openShop with no
    // id, shows any failure for 6000 ms, and rebuilds the page in either case.
    if (cloud_.viewShopId) {
      QPushButton* back = makeButton(
          QStringLiteral("Viewing ") + cloud_.viewShopName + QStringLiteral(". Back to my shop"),
          QStringLiteral("tonal"), kHome, sh);
      back->setObjectName(QStringLiteral("backToMyShop"));
      connect(back, &QPushButton::clicked, this, [self, this] {
        [](QPointer<CloudPage> self, Cloud* cloud) -> QCoro::Task<> {
          const Cloud::Message failed = co_await cloud->openShop(std::nullopt);
          // The page may have closed during the await, so self is checked before it is used.
          if (!self) co_return;
          if (failed) showMessage(self, *failed, 6000);
          self->_tick();
        }(self, &cloud_);
      });
      sr->addWidget(back, 0, Qt::AlignLeft);
    }
    // inUse decides which row gets the radio mark. The second line reads "Your shop" when the
    // entry's id equals the member's shopId, and "Shop id " followed by the id otherwise.
    const QString inUse = cloud_._shop();
    for (int i = 0; i < cloud_.shops.size(); ++i) {
      // The entry is copied by value because the Open handler keeps it after this loop and after
      // the service's list changes.
      const CloudShopEntry entry = cloud_.shops[i];
      QLabel* icon = theme::iconLabel(entry.id == inUse ? kRadioChecked : icons::kStorefront, 24,
                                      theme::kSecondary);
      icon->setFixedSize(36, 36);
      icon->setAlignment(Qt::AlignCenter);
      QWidget* row = listRow(icon, entry.name,
                             entry.id == me.shopId ? QStringLiteral("Your shop")
                                                   : QStringLiteral("Shop id ") + entry.id,
                             sh, QStringLiteral("shop_%1").arg(i));
      QPushButton* open = makeButton(QStringLiteral("Open"), QStringLiteral("text"), 0, row);
      open->setObjectName(QStringLiteral("open"));
      open->setAccessibleName(QStringLiteral("Open ") + entry.name);
      connect(open, &QPushButton::clicked, this, [self, this, entry] {
        [](QPointer<CloudPage> self, Cloud* cloud, CloudShopEntry entry) -> QCoro::Task<> {
          const Cloud::Message failed = co_await cloud->openShop(entry.id, entry.name);
          if (!self) co_return;
          if (failed)
            showMessage(self, *failed, 6000);
          else
            self->close();  // the home page shows the shop now in use
        }(self, &cloud_, entry);
      });
      row->layout()->addWidget(open);
      sr->addWidget(row);
    }
    // The label reads "Show all shops" while no shops are loaded and "Refresh" after; loadShops is
    // not awaited here.
    QPushButton* load = makeButton(
        cloud_.shops.isEmpty() ? QStringLiteral("Show all shops") : QStringLiteral("Refresh"),
        QStringLiteral("text"), kRefresh, sh);
    load->setObjectName(QStringLiteral("loadShops"));
    connect(load, &QPushButton::clicked, this, [this] { cloud_.loadShops(); });
    sr->addWidget(load, 0, Qt::AlignLeft);
    l->addWidget(shops);
  }

  // The team and the pending invites.
  auto* team = new Section(cloud_.viewShopId ? QStringLiteral("Team at ") + cloud_.viewShopName
                                             : QStringLiteral("Your team"),
                           {}, nullptr, view);
  team->setObjectName(QStringLiteral("section_team"));
  QVBoxLayout* tr = rowsOf(team);
  QWidget* th = tr->parentWidget();
  for (int i = 0; i < cloud_.members.size(); ++i) {
    const CloudUser member = cloud_.members[i];
    QWidget* row = listRow(nameBadge(member.displayName(), 36), member.displayName(),
                           roleText(member.role) + QStringLiteral(" · ") + member.email, th,
                           QStringLiteral("member_%1").arg(i));
    // Only a manager gets the menu, and never on their own row, so they cannot change their own
    // role or remove themselves from here.
    if (manager && member.uid != me.uid) {
      auto* more = new QToolButton(row);
      more->setObjectName(QStringLiteral("memberMenu"));
      more->setIcon(theme::icon(kMoreVert, theme::kMuted));
      more->setIconSize(QSize(22, 22));
      more->setPopupMode(QToolButton::InstantPopup);
      more->setAccessibleName(QStringLiteral("Change role or remove ") + member.displayName());
      auto* menu = new QMenu(more);
      // There is one "Make …" action per role key. Each lambda copies member and role, so it does
      // not depend on the list it came from.
      for (const QString& role : roleKeys()) {
        QAction* a = menu->addAction(QStringLiteral("Make ") + roleText(role).toLower());
        connect(a, &QAction::triggered, this,
                [this, member, role] { cloud_.setRole(member, role); });
      }
      QAction* remove = menu->addAction(QStringLiteral("Remove from shop"));
      connect(remove, &QAction::triggered, this, [this, member] { cloud_.remove(member); });
      more->setMenu(menu);
      row->layout()->addWidget(more);
    }
    tr->addWidget(row);
  }
  // Invite fields are read with jsonText, so an invite missing a key shows empty text instead of
  // failing.
  for (int i = 0; i < cloud_.invites.size(); ++i) {
    const nlohmann::ordered_json& invite = cloud_.invites[i];
    const QString address = jsonText(invite, "email");
    QWidget* row =
        listRow(iconBadge(kMail, nullptr), jsonText(invite, "name") + QStringLiteral(" (invited)"),
                roleText(jsonText(invite, "role")) + QStringLiteral(" · ") + address, th,
                QStringLiteral("invite_%1").arg(i));
    auto* cancel = new QToolButton(row);
    cancel->setObjectName(QStringLiteral("cancelInvite"));
    cancel->setIcon(theme::icon(icons::kClose, theme::kMuted));
    cancel->setIconSize(QSize(20, 20));
    cancel->setToolTip(QStringLiteral("Cancel invite"));
    cancel->setAccessibleName(QStringLiteral("Cancel invite for ") + address);
    // Cancelling is keyed only by the captured address string.
    connect(cancel, &QToolButton::clicked, this, [this, address] { cloud_.cancelInvite(address); });
    row->layout()->addWidget(cancel);
    tr->addWidget(row);
  }
  // Only managers get the invite button, matching the member menu above.
  if (manager) {
    QPushButton* invite = makeButton(QStringLiteral("Invite someone"), QStringLiteral("tonal"),
                                     icons::kPersonAdd, th);
    invite->setObjectName(QStringLiteral("inviteButton"));
    connect(invite, &QPushButton::clicked, this, [this] { _invite(); });
    tr->addWidget(invite, 0, Qt::AlignLeft);
  }
  l->addWidget(team);
  l->addWidget(note(QStringLiteral("Jobs, chat and shop settings update on every device in the "
                                   "shop. Photos stay on the device that took them (cloud photos "
                                   "coming soon)."),
                    view, 12));
  return view;
}

// ---- Actions ----

QCoro::Task<> CloudPage::_go() {
  // Runs the form's sign-in or account creation, depending on creating_, then saves the data and
  // rebuilds the page.
  QPointer<CloudPage> self = this;
  Cloud* cloud = &cloud_;
  // action is this attempt's number. Any later action or a sign-out changes action_, and the check
  // after the await then drops this result.
  const int action = ++action_;
  busy_ = true;
  status_.clear();
  updateForm();
  // The mode and typed values are copied before the await, so edits or a mode switch during the
  // call do not affect it.
  const bool creating = creating_;
  const QString email = email_->text();
  const QString password = password_->text();
  const QString name = name_->text().trimmed();
  const QString shopName = shopName_->text().trimmed();
  // An empty shop name goes to the service as "My shop", but only a non-empty typed name is
  // written to the local shop below.
  const QString cloudShopName = shopName.isEmpty() ? QStringLiteral("My shop") : shopName;
  // Each call is made into a named task first (GCC 12 may destroy temporaries of a co_await
  // expression twice).
  QCoro::Task<Cloud::Message> call = creating
                                         ? cloud->createShop(email, password, name, cloudShopName)
                                         : cloud->signIn(email, password);
  const Cloud::Message failed = co_await std::move(call);
  if (!self || action != action_) co_return;
  busy_ = false;
  // A message means failure. Success leaves status_ empty, which hides the status label.
  status_ = failed.value_or(QString());
  updateForm();
  if (failed) co_return;
  // The local shop takes the name only when this account founded it (a member who joined a
  // shop gets that shop's settings instead).
  const bool founded = cloud->profile && cloud->profile->shopId == cloud->profile->uid;
  // founded holds when the profile's shopId equals its uid. For example, uid "a1" with shopId "a1"
  // counts as founding, while shopId "b2" does not.
  if (creating && founded && !shopName.isEmpty()) cloud->data().shop.name = shopName;
  // The data is saved before _tick rebuilds the view. self is checked again because the save also
  // awaits.
  co_await cloud->data().saveNow();
  if (self) self->_tick();
}

QCoro::Task<> CloudPage::_google() {
  // Follows the same pattern as _go, but status_ shows the browser instruction while busy, no
  // fields are read, and the local shop name is never set.
  QPointer<CloudPage> self = this;
  Cloud* cloud = &cloud_;
  const int action = ++action_;
  busy_ = true;
  status_ = QStringLiteral("Finish in your web browser, then come back here.");
  updateForm();
  const Cloud::Message failed = co_await cloud->signInWithGoogle();
  if (!self || action != action_) co_return;
  busy_ = false;
  status_ = failed.value_or(QString());
  updateForm();
  if (failed) co_return;
  co_await cloud->data().saveNow();
  if (self) self->_tick();
}

QCoro::Task<> CloudPage::_reset() {
  // _reset touches neither busy_ nor action_; its outcome simply replaces status_ when it arrives.
  QPointer<CloudPage> self = this;
  const QString email = email_->text();
  const Cloud::Message failed = co_await cloud_.resetPassword(email);
  if (!self) co_return;
  // The success text uses the address with surrounding spaces removed, while the service receives
  // the text exactly as typed.
  status_ = failed ? *failed
                   : QStringLiteral("Password reset email sent to ") + email.trimmed() +
                         QStringLiteral(".");
  updateForm();
}

QCoro::Task<> CloudPage::_invite() {
  // Asks for a name, an email and a role in a modal AppDialog, sends the invite through the
  // service, and reports the outcome with showMessage.
  QPointer<CloudPage> self = this;
  Cloud* cloud = &cloud_;
  auto* d =
      new AppDialog(this, QStringLiteral("inviteDialog"), QStringLiteral("Invite someone"), true);
  d->content()->addWidget(makeLabel(QStringLiteral("Name"), 12, 600, true, d));
  auto* name = new QLineEdit(d);
  name->setObjectName(QStringLiteral("inviteName"));
  name->setAccessibleName(QStringLiteral("Name"));
  d->content()->addWidget(name);
  d->content()->addWidget(makeLabel(QStringLiteral("Their email"), 12, 600, true, d));
  auto* email = new QLineEdit(d);
  email->setObjectName(QStringLiteral("inviteEmail"));
  email->setAccessibleName(QStringLiteral("Their email"));
  email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  d->content()->addWidget(email);
  auto* group = new QButtonGroup(d);
  // "tech" is the starting role handed to roleChoices and also the fallback when no chip is
  // checked.
  QWidget* chips = roleChoices(QStringLiteral("tech"), group, d);
  d->content()->addWidget(chips);
  QHBoxLayout* buttons = d->actions();
  buttons->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("text"), 0, d);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* ok = makeButton(QStringLiteral("Invite"), QStringLiteral("filled"), 0, d);
  ok->setObjectName(QStringLiteral("invite"));
  ok->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  connect(cancel, &QPushButton::clicked, d, [d] { d->reject(); });
  connect(ok, &QPushButton::clicked, d, [d, name, email, group] {
    // The chosen role comes from the checked button's "role" property.
    QAbstractButton* chosen = group->checkedButton();
    d->choose(QVariantMap{{QStringLiteral("name"), name->text()},
                          {QStringLiteral("email"), email->text()},
                          {QStringLiteral("role"),
                           chosen ? chosen->property("role").toString() : QStringLiteral("tech")}});
  });
  d->keepTypedWork(QStringLiteral("Discard this invite?"));
  const QVariant answer = co_await d->ask();
  // An invalid answer, as from Cancel, ends without inviting.
  if (!self || !answer.isValid()) co_return;
  const QVariantMap chosen = answer.toMap();
  const QString who = chosen.value(QStringLiteral("name")).toString();
  const QString address = chosen.value(QStringLiteral("email")).toString();
  const QString role = chosen.value(QStringLiteral("role")).toString();
  QCoro::Task<Cloud::Message> inviting = cloud->invite(address, who, role);
  const Cloud::Message failed = co_await std::move(inviting);
  if (!self) co_return;
  // The message shows for 4000 ms. An empty or blank name becomes "them" in the success text.
  showMessage(self,
              failed ? *failed
                     : QStringLiteral("Invited. Have ") +
                           (who.trimmed().isEmpty() ? QStringLiteral("them") : who.trimmed()) +
                           QStringLiteral(" open Velmora, tap Create account, and use ") +
                           address.trimmed() + QStringLiteral("."),
              4000);
}
