/*
 * Builds the shop settings page as a scrolling column of sections: use mode, shop info and logo,
 * cloud account, team, rates and numbers, pricing editors, report text and fix sharing, plus an
 * update check. Every input writes through edit, which checks the signed-in person's rights again,
 * stores the value, calls rebuild and saves. rebuild reads AppData and the cloud profile each time
 * to show or hide sections by mode and manager right and to refresh titles, the logo and the
 * switch. The page is left once, on destruction or when taken off the page stack, and then applies
 * the labor rate and saves. People are added, edited and removed through a dialog, with the edited
 * person found again in the current list and at least one manager kept.
 */
#include "app/home/shop_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/cloud/cloud_page.h"
#include "app/home/updater.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/records/workflow.h"
#include "app/services/cloud.h"
#include "app/services/fix_sharing.h"
#include "app/shop_tools/pricing_pages.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/keyboard.h"
#include "app/ui/theme.h"
#include "platform/clients/platform_channels.h"

namespace {

// Glyphs of the theme's icon font, handed to theme::glyph, theme::icon and the button and row
// makers.
constexpr char32_t kImageIcon = 0xe3f4;
constexpr char32_t kCloudOff = 0xe2c1;
constexpr char32_t kUpdateIcon = 0xe923;
constexpr char32_t kEditIcon = 0xe3c9;
// Tints the cloud row's icon while a cloud profile is present.
const QColor kGreen{0x22, 0xC5, 0x5E};

// Any value other than "warranty" or "shop", the empty string included, shows as "Both".
QString modeTitle(const QString& mode) {
  if (mode == QLatin1String("warranty")) return QStringLiteral("Dealership warranty");
  if (mode == QLatin1String("shop")) return QStringLiteral("Shop");
  return QStringLiteral("Both");
}

// A role roleLabel has no label for shows its stored key as is.
QString roleText(const QString& role) {
  const QString label = roleLabel(role);
  return label.isEmpty() ? role : label;
}

// Muted 13 px text that wraps, for the explanations under settings.
QLabel* wrapped(const QString& text, double size = 13, bool muted = true) {
  QLabel* l = makeLabel(text, size, 400, muted);
  l->setWordWrap(true);
  return l;
}

// Two controls side by side, each taking half the width.
QWidget* pair(QWidget* a, QWidget* b) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  l->addWidget(a, 1);
  l->addWidget(b, 1);
  return w;
}

// Counts exact "manager" roles; the count decides which rows offer a delete and which removals or
// role changes are refused.
int managerCount(const QList<User>& users) {
  int n = 0;
  for (const User& u : users)
    if (u.role == QLatin1String("manager")) ++n;
  return n;
}

// Small builders so a call site can set one option inline.
FieldOptions lines(int n) {
  FieldOptions o;
  o.lines = n;
  return o;
}

FieldOptions keyboard(Keyboard k) {
  FieldOptions o;
  o.keyboard = k;
  return o;
}

NumFieldOptions affixes(const QString& prefix, const QString& suffix) {
  NumFieldOptions o;
  o.prefix = prefix;
  o.suffix = suffix;
  return o;
}

// The format is judged from the leading signature bytes of the content, not from the file name.
bool isPng(const QByteArray& b) { return b.startsWith("\x89PNG\r\n\x1a\n"); }
bool isJpeg(const QByteArray& b) { return b.startsWith("\xFF\xD8\xFF"); }

}  // namespace

// Example: 12.9 becomes 12; 0.7 or -3 become below1; anything at or past kMaxCounter becomes
// kMaxCounter; NaN or infinity give no value, so the caller stores nothing.
std::optional<qint64> wholeSetting(double entry, qint64 below1) {
  if (!std::isfinite(entry)) return std::nullopt;
  const double whole = std::trunc(entry);
  if (whole < 1) return below1;
  if (whole >= double(kMaxCounter)) return kMaxCounter;
  return qint64(whole);
}

// Answers the bytes, or empty bytes with the one message to show: too large, unreadable, or not a
// PNG or JPEG.
LogoFile readLogo(const QString& path) {
  const QString tooBig = QStringLiteral("That picture is over 600 KB. Pick a smaller logo.");
  const QString notImage = QStringLiteral("That file is not a PNG or JPEG picture. Pick another.");
  const QFileInfo info(path);
  // A missing file skips this early check and ends at the failed open.
  if (info.exists() && info.size() > kMaxLogoBytes) return {{}, tooBig};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, QStringLiteral("That file could not be read.")};
  // The size is checked again on what is read: the file may grow, or not report its size.
  const QByteArray bytes = file.read(kMaxLogoBytes + 1);
  // Reading one byte past the limit tells a file over the limit from one exactly at it.
  if (bytes.size() > kMaxLogoBytes) return {{}, tooBig};
  const char* format = isPng(bytes) ? "PNG" : isJpeg(bytes) ? "JPEG" : nullptr;
  // The signature alone is not enough: the bytes must also decode as that format, so a cut-off
  // file is refused.
  if (!format || QImage::fromData(bytes, format).isNull()) return {{}, notImage};
  return {bytes, {}};
}

// ---- The page ----

ShopPage::ShopPage(std::function<QCoro::Task<>()> changeMode, QWidget* parent)
    : Page(QStringLiteral("Shop settings"), parent), changeMode_(std::move(changeMode)) {
  // Each section builder sets the member pointers rebuild uses, so rebuild comes after all of
  // them.
  setObjectName(QStringLiteral("shopPage"));
  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(body());
  scroll->setObjectName(QStringLiteral("shopScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With widgetResizable, the content takes the viewport's width and long labels wrap instead of
  // scrolling sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Both backgrounds are left unfilled so what the page paints behind them shows through.
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("shopContent"));
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 8, 16, 24);
  column_->setSpacing(14);
  column_->addWidget(modeSection());
  column_->addWidget(infoSection());
  column_->addWidget(cloudSection());
  column_->addWidget(teamSection());
  column_->addWidget(ratesSection());
  column_->addWidget(pricingSection());
  column_->addWidget(reportsSection());
  column_->addWidget(learnSection());

  auto* check =
      makeButton(QStringLiteral("Check for updates"), QStringLiteral("text"), kUpdateIcon, content);
  check->setObjectName(QStringLiteral("checkUpdates"));
  connect(check, &QPushButton::clicked, this, [this] { checkUpdates(); });
  column_->addWidget(check, 0, Qt::AlignLeft);
  auto* version = makeLabel(QStringLiteral("Velmora by Stavenor v") + appVersion() +
                                QStringLiteral("\nEverything you enter stays on this device."),
                            12, 400, true, content);
  version->setObjectName(QStringLiteral("version"));
  column_->addWidget(version);
  // Keeps the sections at the top when they are shorter than the view.
  column_->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  rebuild();
}

// left_ makes leave run once whether the page is hidden off the stack first or destroyed first.
ShopPage::~ShopPage() {
  if (!left_) leave();
}

void ShopPage::hideEvent(QHideEvent* e) {
  Page::hideEvent(e);
  // Taken off the page stack (not merely covered by a page pushed on top): the page is left.
  PageStack* stack = PageStack::of(this);
  // A page merely covered by another is still in the stack, so nothing is applied yet.
  if (!left_ && stack && stack->indexOf(this) < 0) leave();
}

// The labor rate is applied before the save, so the save writes whatever applyLaborRate changed.
void ShopPage::leave() {
  left_ = true;
  AppData& data = AppData::i();
  data.applyLaborRate();
  data.save();
}

// False whenever showShop hides the shop parts, even for a manager.
bool ShopPage::managerMayEdit() const {
  const AppData& data = AppData::i();
  return showShop(data.shop) && data.can(QStringLiteral("manager"));
}

// Matches the team section's visibility in rebuild: hidden while a cloud profile is signed in.
bool ShopPage::teamShown() const { return managerMayEdit() && !Cloud::i().profile; }

bool ShopPage::edit(bool managerOnly, const std::function<void()>& store) {
  // The user or the rights may have changed since the page was built (a user switch, a cloud
  // change): a manager's setting is stored only while the rule still admits it, and anything at
  // all only by someone who may act for the team (a technician may; nobody signed in once the
  // team has a PIN may not).
  const AppData& data = AppData::i();
  // A setting for anyone is checked with the signed-in person's own role, or "tech" when nobody is
  // signed in.
  const bool may =
      managerOnly ? managerMayEdit() : data.can(data.me ? data.me->role : QStringLiteral("tech"));
  if (!may) {
    showMessage(this, QStringLiteral("Only a manager can change that."));
    // Rebuilding after a refusal puts the stored values back in view.
    rebuild();
    return false;
  }
  // Store, redraw, then save: the redraw shows the new value even if the save fails.
  store();
  rebuild();
  AppData::i().save();
  return true;
}

// Builds a tappable row with icon, bold title and wrapped text; the title and text labels go back
// through the out-parameters for rebuild to fill, and the icon is named "icon" so a section can
// find it again.
template <typename F>
TapCard* ShopPage::navRow(char32_t icon, const QString& objectName, F onTap, QLabel** title,
                          QLabel** text) {
  auto* row = new TapCard;
  row->setObjectName(objectName);
  row->setStyleSheet(QStringLiteral("TapCard { background: transparent; border: none; }"));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 4, 0, 4);
  l->setSpacing(14);
  QLabel* lead = theme::iconLabel(icon, 26, theme::kSecondary, row);
  lead->setObjectName(QStringLiteral("icon"));
  l->addWidget(lead);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  *title = makeLabel(QString(), 0, 700, false, row);
  (*title)->setObjectName(QStringLiteral("title"));
  *text = makeLabel(QString(), 13, 400, true, row);
  (*text)->setObjectName(QStringLiteral("text"));
  (*text)->setWordWrap(true);
  col->addWidget(*title);
  col->addWidget(*text);
  l->addLayout(col, 1);
  l->addWidget(theme::iconLabel(icons::kChevronRight, 22, theme::kMuted, row));
  connect(row, &TapCard::tapped, this, onTap);
  return row;
}

QWidget* ShopPage::modeSection() {
  auto* row = new QWidget;
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(12);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  mode_ = makeLabel(QString(), 0, 700);
  mode_->setObjectName(QStringLiteral("mode"));
  col->addWidget(mode_);
  auto* about = wrapped(QStringLiteral(
      "Dealership warranty shows the Warranty tab. Shop shows Inspect, Jobs and Invoice."));
  about->setObjectName(QStringLiteral("modeText"));
  col->addWidget(about);
  rl->addLayout(col, 1);
  auto* change = makeButton(QStringLiteral("Change"), QStringLiteral("outlined"));
  change->setObjectName(QStringLiteral("changeMode"));
  // After the mode callback finishes, rebuild shows the new mode and what it shows or hides.
  connect(change, &QPushButton::clicked, this, [this] { changeMode(); });
  rl->addWidget(change, 0, Qt::AlignVCenter);
  auto* s = new Section(QStringLiteral("How you use Velmora"), {row});
  s->setObjectName(QStringLiteral("section_mode"));
  return s;
}

QWidget* ShopPage::infoSection() {
  const Shop& shop = AppData::i().shop;
  auto* logo = new QWidget;
  auto* ll = new QHBoxLayout(logo);
  ll->setContentsMargins(0, 0, 0, 12);
  ll->setSpacing(12);
  // The box is 72 px square; rebuild scales a logo to 70 so it sits inside the 1 px border.
  logoBox_ = new QLabel(logo);
  logoBox_->setObjectName(QStringLiteral("logoBox"));
  logoBox_->setFixedSize(72, 72);
  logoBox_->setAlignment(Qt::AlignCenter);
  logoBox_->setStyleSheet(
      QStringLiteral("QLabel#logoBox { background: #121019; border: 1px solid #3A3248;"
                     " border-radius: 12px; }"));
  ll->addWidget(logoBox_);
  logoButton_ = makeButton(QString(), QStringLiteral("outlined"), 0, logo);
  logoButton_->setObjectName(QStringLiteral("pickLogo"));
  connect(logoButton_, &QPushButton::clicked, this, [this] { _pickLogo(); });
  ll->addWidget(logoButton_);
  logoRemove_ = makeButton(QStringLiteral("Remove"), QStringLiteral("text"), 0, logo);
  logoRemove_->setObjectName(QStringLiteral("removeLogo"));
  connect(logoRemove_, &QPushButton::clicked, this,
          [this] { edit(false, [] { AppData::i().shop.logo.clear(); }); });
  ll->addWidget(logoRemove_);
  ll->addStretch(1);

  // The member pointer lets one helper make a field for any QString setting of Shop; the store
  // runs inside edit, so `t` is still alive when read.
  auto text = [this](const QString& label, const QString& name, const QString& value,
                     QString Shop::*field, FieldOptions options = {}) {
    auto* f = new Field(
        label, value,
        [this, field](const QString& t) { edit(false, [&] { AppData::i().shop.*field = t; }); },
        options);
    f->setObjectName(name);
    return f;
  };
  auto* s = new Section(QStringLiteral("Shop info (top of every report and invoice)"),
                        {logo,
                         text(QStringLiteral("Shop or dealership name"),
                              QStringLiteral("field_name"), shop.name, &Shop::name),
                         text(QStringLiteral("Address"), QStringLiteral("field_address"),
                              shop.address, &Shop::address, lines(2)),
                         text(QStringLiteral("Phone"), QStringLiteral("field_phone"), shop.phone,
                              &Shop::phone, keyboard(Keyboard::Phone)),
                         text(QStringLiteral("Email"), QStringLiteral("field_email"), shop.email,
                              &Shop::email, keyboard(Keyboard::Email)),
                         text(QStringLiteral("Default technician"), QStringLiteral("field_tech"),
                              shop.tech, &Shop::tech)});
  s->setObjectName(QStringLiteral("section_info"));
  return s;
}

QWidget* ShopPage::cloudSection() {
  TapCard* row = navRow(
      kCloudOff, QStringLiteral("cloudRow"),
      [this] {
        // The row may be tapped while the page is not on a stack; then nothing opens.
        QPointer<ShopPage> self = this;
        PageStack* stack = PageStack::of(this);
        if (!stack) return;
        // When the cloud page closes, rebuild shows the new sign-in state if this page still
        // exists.
        stack->push(new CloudPage, [self] {
          if (self) self->rebuild();
        });
      },
      &cloudTitle_, &cloudText_);
  // The icon label made by navRow, kept so rebuild can swap its glyph and color.
  cloudIcon_ = row->findChild<QLabel*>(QStringLiteral("icon"));
  auto* s = new Section(QStringLiteral("Cloud shop account"), {row});
  s->setObjectName(QStringLiteral("section_cloud"));
  return s;
}

QWidget* ShopPage::teamSection() {
  auto* rows = new QWidget;
  // Left empty here; rebuildTeam fills it when the section is shown.
  teamRows_ = new QVBoxLayout(rows);
  teamRows_->setContentsMargins(0, 0, 0, 8);
  teamRows_->setSpacing(6);
  auto* add =
      makeButton(QStringLiteral("Add a person"), QStringLiteral("outlined"), icons::kPersonAdd);
  add->setObjectName(QStringLiteral("addPerson"));
  connect(add, &QPushButton::clicked, this, [this] { _addUser(); });
  auto* note = wrapped(
      QStringLiteral("Accounts and chat are on this device for now. Sharing jobs between phones "
                     "and computers comes with cloud accounts."));
  auto* addRow = new QWidget;
  auto* al = new QHBoxLayout(addRow);
  al->setContentsMargins(0, 0, 0, 8);
  al->addWidget(add);
  al->addStretch(1);
  auto* s = new Section(QStringLiteral("Team"), {rows, addRow, note});
  s->setObjectName(QStringLiteral("section_team"));
  team_ = s;
  return s;
}

// Redraws the people rows only when the team changed in a way they show: each person's name, role
// and PIN state, then whether there is more than one manager.
void ShopPage::rebuildTeam() {
  const QList<User>& users = AppData::i().users;
  const int managers = managerCount(users);
  QString shape;
  for (const User& u : users)
    shape +=
        u.name + u.role + (u.hasPin() ? QStringLiteral("+") : QStringLiteral("-")) + QChar(0x1F);
  // Part of the shape because the manager count decides whether manager rows have a delete button.
  shape += QString::number(managers > 1);
  // An unchanged team keeps its rows, so edits elsewhere on the page do not rebuild them.
  if (shape == teamShape_) return;
  teamShape_ = shape;
  while (QLayoutItem* item = teamRows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The old row loses its name at once, so a search for "person_N" finds only the new row
      // before deleteLater runs.
      w->setObjectName(QString());
      w->hide();
      // Deleted later, since this may run inside the click handler of a button on the old row.
      w->deleteLater();
    }
    delete item;
  }
  QWidget* holder = teamRows_->parentWidget();
  for (int i = 0; i < users.size(); ++i) {
    // A copy, so each button keeps the person as drawn to find them again later.
    const User u = users[i];
    auto* row = new QWidget(holder);
    row->setObjectName(QStringLiteral("person_%1").arg(i));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(nameBadge(u.name, 36, row));
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    col->addWidget(makeLabel(u.name, 0, 700, false, row));
    QLabel* line =
        makeLabel(roleText(u.role) + (u.hasPin() ? QStringLiteral(" · PIN set") : QString()), 13,
                  400, true, row);
    line->setObjectName(QStringLiteral("line"));
    col->addWidget(line);
    l->addLayout(col, 1);
    auto* edit = new QToolButton(row);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setIcon(theme::icon(kEditIcon, theme::kMuted));
    edit->setIconSize(QSize(22, 22));
    edit->setToolTip(QStringLiteral("Role and PIN"));
    connect(edit, &QToolButton::clicked, this, [this, i, u] {
      // Rights are checked at the click, not only when the row was drawn.
      if (!teamShown()) {
        showMessage(this, QStringLiteral("Only a manager can change that."));
        rebuild();
        return;
      }
      _editUser(i, u);
    });
    l->addWidget(edit);
    // The only manager gets no delete button.
    const bool onlyManager = u.role == QLatin1String("manager") && managers <= 1;
    if (!onlyManager) {
      auto* del = new QToolButton(row);
      del->setObjectName(QStringLiteral("delete"));
      del->setIcon(theme::icon(icons::kDelete, theme::kMuted));
      del->setIconSize(QSize(22, 22));
      del->setToolTip(QStringLiteral("Remove"));
      connect(del, &QToolButton::clicked, this, [this, i, u] { removeUser(i, u); });
      l->addWidget(del);
    } else {
      // The delete button's room stays, so every row's pencil stands in one column.
      l->addSpacing(edit->sizeHint().width() + l->spacing());
    }
    nameWithRow(row, u.name);
    teamRows_->addWidget(row);
  }
}

void ShopPage::removeUser(int index, const User& user) {
  if (!teamShown()) {
    showMessage(this, QStringLiteral("Only a manager can change that."));
    rebuild();
    return;
  }
  QList<User>& users = AppData::i().users;
  // The very person of the row; the list may have changed since it was drawn.
  int at = index < users.size() && users[index] == user ? index : int(users.indexOf(user));
  if (at < 0) return rebuild();
  // The last manager stays, whatever changed meanwhile.
  if (users[at].role == QLatin1String("manager") && managerCount(users) <= 1) return rebuild();
  // Taken off the team, the person signed in has no rights left: nobody is signed in, and the
  // home page asks who is using the app.
  AppData& data = AppData::i();
  // Compared before the removal, while the row's person is still in the list.
  if (data.me && *data.me == users[at]) data.me.reset();
  users.removeAt(at);
  rebuild();
  data.save();
}

namespace {

std::function<void(double)> storeDouble(double Shop::*field) {
  return [field](double v) { AppData::i().shop.*field = v; };
}

// Entries that are not finite leave the field as it was.
std::function<void(double)> storeWhole(qint64 Shop::*field, qint64 below1) {
  return [field, below1](double v) {
    if (auto n = wholeSetting(v, below1)) AppData::i().shop.*field = *n;
  };
}

}  // namespace

// Every number change goes through edit(true), so only a manager in shop mode stores it.
NumField* ShopPage::numberField(const QString& label, const QString& name, double value,
                                std::function<void(double)> store, NumFieldOptions options) {
  // Every number on the page is a manager's setting.
  auto* f = new NumField(
      label, value, [this, store](double v) { edit(true, [&] { store(v); }); }, options);
  f->setObjectName(name);
  return f;
}

// Open is the editor page type the row opens; the row's text is set after navRow through the label
// it hands back.
template <typename Open>
TapCard* ShopPage::pageRow(char32_t icon, const QString& objectName, QLabel** title,
                           const QString& text) {
  QLabel* line = nullptr;
  TapCard* row = navRow(
      icon, objectName,
      [this] {
        // Only a manager opens these editors, however the row was reached.
        if (!managerMayEdit()) {
          showMessage(this, QStringLiteral("Only a manager can change that."));
          rebuild();
          return;
        }
        QPointer<ShopPage> self = this;
        if (PageStack* stack = PageStack::of(this)) {
          auto* page = new Open;
          // Closed at once when the person signed in loses the right (the home page sees to it).
          page->setProperty("needsRole", QStringLiteral("manager"));
          // On return, rebuild shows the new counts in the row titles.
          stack->push(page, [self] {
            if (self) self->rebuild();
          });
        }
      },
      title, &line);
  line->setText(text);
  return row;
}

// Managers get the editors; anyone else gets rateNote_, a read-only line about the labor rate.
QWidget* ShopPage::ratesSection() {
  const Shop& shop = AppData::i().shop;
  rateEditors_ = new QWidget;
  auto* l = new QVBoxLayout(rateEditors_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(numberField(QStringLiteral("Default labor rate per hour"),
                           QStringLiteral("laborRate"), shop.laborRate,
                           storeDouble(&Shop::laborRate), affixes(QStringLiteral("$"), {})));
  auto* explain = wrapped(
      QStringLiteral("Fills every repair automatically: labor = hours requested x this rate "
                     "(1.5 hrs at $150 = $225). You can still change a single line on the "
                     "invoice."));
  explain->setContentsMargins(0, 0, 0, 10);
  l->addWidget(explain);
  l->addWidget(
      pair(numberField(QStringLiteral("Parts tax"), QStringLiteral("partsTax"), shop.partsTax,
                       storeDouble(&Shop::partsTax), affixes({}, QStringLiteral("%"))),
           numberField(QStringLiteral("Labor tax"), QStringLiteral("laborTax"), shop.laborTax,
                       storeDouble(&Shop::laborTax), affixes({}, QStringLiteral("%")))));
  l->addWidget(pair(
      numberField(QStringLiteral("Shop supplies"), QStringLiteral("suppliesPct"), shop.suppliesPct,
                  storeDouble(&Shop::suppliesPct), affixes({}, QStringLiteral("% of labor"))),
      numberField(QStringLiteral("Supplies cap"), QStringLiteral("suppliesCap"), shop.suppliesCap,
                  storeDouble(&Shop::suppliesCap), affixes(QStringLiteral("$"), {}))));
  l->addWidget(numberField(QStringLiteral("Next RO number"), QStringLiteral("nextWorkOrder"),
                           double(shop.nextWorkOrder), storeWhole(&Shop::nextWorkOrder, 1)));
  l->addWidget(numberField(QStringLiteral("Next invoice number"), QStringLiteral("nextInvoice"),
                           double(shop.nextInvoice), storeWhole(&Shop::nextInvoice, 1)));
  rateNote_ = wrapped(QString(), 0, false);
  rateNote_->setObjectName(QStringLiteral("rateNote"));
  auto* s = new Section(QStringLiteral("Rates and tax"), {rateEditors_, rateNote_});
  s->setObjectName(QStringLiteral("section_rates"));
  rates_ = s;
  return s;
}

QWidget* ShopPage::pricingSection() {
  const Shop& shop = AppData::i().shop;
  TapCard* canned = pageRow<CannedJobsPage>(
      icons::kConstruction, QStringLiteral("cannedRow"), &cannedTitle_,
      QStringLiteral("Jobs you do all the time, with hours and parts, added in one tap"));
  TapCard* matrix = pageRow<MatrixPage>(
      icons::kBarChart, QStringLiteral("matrixRow"), &matrixTitle_,
      QStringLiteral("Type the part cost and the price fills in with your markup"));
  // Service intervals below 1 fall back to 6 months and 5000 miles.
  auto* service = pair(
      numberField(QStringLiteral("Service due every (months)"), QStringLiteral("serviceMonths"),
                  double(shop.serviceMonths), storeWhole(&Shop::serviceMonths, 6)),
      numberField(QStringLiteral("or every (miles)"), QStringLiteral("serviceMiles"),
                  double(shop.serviceMiles), storeWhole(&Shop::serviceMiles, 5000)));
  service->setContentsMargins(0, 8, 0, 0);
  auto* p = new Section(QStringLiteral("Pricing and reminders"), {canned, matrix, service});
  p->setObjectName(QStringLiteral("section_pricing"));
  pricing_ = p;
  return p;
}

QWidget* ShopPage::reportsSection() {
  const Shop& shop = AppData::i().shop;
  // This helper takes a line count where infoSection's takes FieldOptions.
  auto text = [this](const QString& label, const QString& name, const QString& value,
                     QString Shop::*field, int lines) {
    auto* f = new Field(
        label, value,
        [this, field](const QString& t) { edit(false, [&] { AppData::i().shop.*field = t; }); },
        lines);
    f->setObjectName(name);
    return f;
  };
  shopReports_ = new QWidget;
  auto* l = new QVBoxLayout(shopReports_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(text(QStringLiteral("Invoice terms / warranty on work"),
                    QStringLiteral("field_terms"), shop.terms, &Shop::terms, 4));
  // The notices field has a layout of its own so resetNotices can put a new field in its place.
  noticesBox_ = new QVBoxLayout;
  noticesBox_->setSpacing(0);
  l->addLayout(noticesBox_);
  notices_ =
      text(QStringLiteral("Legal notices on every repair order (add your state's required lines)"),
           QStringLiteral("field_notices"), shop.notices, &Shop::notices, 8);
  noticesBox_->addWidget(notices_);
  auto* reset =
      makeButton(QStringLiteral("Reset to the universal notices"), QStringLiteral("text"));
  reset->setObjectName(QStringLiteral("resetNotices"));
  connect(reset, &QPushButton::clicked, this, [this] { resetNotices(); });
  l->addWidget(reset, 0, Qt::AlignLeft);
  auto* s = new Section(QStringLiteral("Bottom of reports"),
                        {text(QStringLiteral("Footer line"), QStringLiteral("field_footer"),
                              shop.footer, &Shop::footer, 1),
                         shopReports_});
  s->setObjectName(QStringLiteral("section_reports"));
  return s;
}

void ShopPage::resetNotices() {
  // Nothing is swapped when edit refuses the change.
  if (!edit(false, [] { AppData::i().shop.notices = kDefaultNotices; })) return;
  // The input shows the new text: it is made anew in place of the old one.
  Field* fresh = new Field(
      QStringLiteral("Legal notices on every repair order (add your state's required lines)"),
      AppData::i().shop.notices,
      [this](const QString& t) { edit(false, [&] { AppData::i().shop.notices = t; }); }, 8);
  fresh->setObjectName(QStringLiteral("field_notices"));
  // replaceWidget hands back the old layout item, which is deleted; the old field is hidden now
  // and deleted later.
  delete noticesBox_->replaceWidget(notices_, fresh);
  notices_->hide();
  notices_->deleteLater();
  notices_ = fresh;
}

QWidget* ShopPage::learnSection() {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->addWidget(makeLabel(QStringLiteral("Share fixes anonymously"), 0, 700, false, row));
  col->addWidget(wrapped(
      QStringLiteral("When you copy or print a warranty story, the vehicle, codes and fix are "
                     "shared so every tech gets better answers. Never customer info, VIN, plate "
                     "or RO number.")));
  l->addLayout(col, 1);
  share_ = new Switch(row);
  share_->setObjectName(QStringLiteral("shareFixes"));
  share_->setToolTip(QStringLiteral("Share fixes anonymously"));
  share_->setText(QStringLiteral("Share fixes anonymously"));  // not drawn: names it
  // The switch writes Learning's setting, not AppData; rebuild then sets the switch from
  // Learning::enabled, so a failed save flips it back.
  connect(share_, &QAbstractButton::toggled, this, [this](bool on) {
    if (!Learning::setEnabled(on)) showMessage(this, QStringLiteral("That could not be saved."));
    rebuild();
  });
  l->addWidget(share_, 0, Qt::AlignVCenter);
  auto* s = new Section(QStringLiteral("Help Stavenor learn"), {row});
  s->setObjectName(QStringLiteral("section_learn"));
  return s;
}

// Reads the current mode, manager right and cloud profile afresh on each call, since any of them
// may change while the page is open.
void ShopPage::rebuild() {
  AppData& data = AppData::i();
  const Shop& shop = data.shop;
  const bool shopMode = showShop(shop);
  const bool manager = data.can(QStringLiteral("manager"));
  const std::optional<CloudUser>& member = Cloud::i().profile;

  mode_->setText(modeTitle(shop.mode));

  // Logo: decoded again only when it changed.
  if (logoBox_->property("shown").toString() != shop.logo || logoBox_->pixmap().isNull()) {
    logoBox_->setProperty("shown", shop.logo);
    QPixmap logo;
    // Stored as base64 in Latin-1 text, the way _pickLogo writes it; bytes that fail to load show
    // the glyph.
    if (!shop.logo.isEmpty()) logo.loadFromData(QByteArray::fromBase64(shop.logo.toLatin1()));
    if (logo.isNull()) {
      logoBox_->setFont(theme::iconFont(30));
      logoBox_->setText(theme::glyph(kImageIcon));
    } else {
      logoBox_->setPixmap(logo.scaled(70, 70, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
  }
  logoButton_->setText(shop.logo.isEmpty() ? QStringLiteral("Add your logo")
                                           : QStringLiteral("Change logo"));
  logoRemove_->setVisible(!shop.logo.isEmpty());

  if (member) {
    cloudIcon_->setText(theme::glyph(icons::kCloudDone));
    theme::setIconColor(cloudIcon_, kGreen);
    cloudTitle_->setText(QStringLiteral("Signed in as ") +
                         (member->name.isEmpty() ? member->email : member->name));
    cloudText_->setText(QStringLiteral("Team, invites and sign out"));
  } else {
    cloudIcon_->setText(theme::glyph(kCloudOff));
    theme::setIconColor(cloudIcon_, theme::kSecondary);
    cloudTitle_->setText(QStringLiteral("Not signed in"));
    cloudText_->setText(QStringLiteral("Sign in so your whole shop shares jobs and chat"));
  }

  // The local team list shows only in shop mode, to a manager, with no cloud profile.
  const bool team = shopMode && manager && !member;
  team_->setVisible(team);
  if (team) rebuildTeam();

  rates_->setVisible(shopMode);
  rateEditors_->setVisible(manager);
  rateNote_->setVisible(!manager);
  // The note names the rate only when one above zero is set.
  rateNote_->setText(shop.laborRate > 0
                         ? QStringLiteral("Labor rate ") + money(shop.laborRate) +
                               QStringLiteral(" an hour, set by the manager.")
                         : QStringLiteral("The manager sets the labor rate, tax and shop supplies "
                                          "here."));

  pricing_->setVisible(shopMode && manager);
  cannedTitle_->setText(QStringLiteral("Canned jobs (%1)").arg(shop.canned.size()));
  // An empty matrix reads as off rather than as zero steps.
  matrixTitle_->setText(
      shop.matrix.isEmpty()
          ? QStringLiteral("Parts pricing matrix (off)")
          : QStringLiteral("Parts pricing matrix (%1 steps)").arg(shop.matrix.size()));

  shopReports_->setVisible(shopMode);

  // Blocked so setting the switch does not fire toggled, which would write Learning and rebuild
  // again.
  const QSignalBlocker block(share_);
  share_->setChecked(Learning::enabled());
}

QCoro::Task<> ShopPage::changeMode() {
  // The page may be destroyed while the mode callback runs.
  QPointer<ShopPage> self = this;
  if (changeMode_) co_await changeMode_();
  if (self) self->rebuild();
}

QCoro::Task<> ShopPage::checkUpdates() {
  auto check = checkForUpdate(this, true);
  co_await check;
}

QCoro::Task<> ShopPage::_pickLogo() {
  QPointer<ShopPage> self = this;
  const FileTypeGroup images{
      QStringLiteral("Images"),
      {QStringLiteral("image/png"), QStringLiteral("image/jpeg")},
      {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}};
  auto picking = FilePicker::openFile({images});
  const ChannelResult<QString> picked = co_await picking;
  // The page may be gone once the picker returns.
  if (!self) co_return;
  if (!picked.ok()) {
    showMessage(self, picked.error);
    co_return;
  }
  // An empty path stops without a message.
  if (picked.value.isEmpty()) co_return;
  const LogoFile logo = readLogo(picked.value);
  if (!logo.error.isEmpty()) {
    showMessage(self, logo.error);
    co_return;
  }
  // Logo changes follow the rule for anyone's settings, as Remove does.
  self->edit(false, [&] { AppData::i().shop.logo = QString::fromLatin1(logo.bytes.toBase64()); });
}

namespace {

// The person dialog: a new person (name, role, PIN), or an existing one (role, a new PIN, or no
// PIN). Answers a map with "name", "role", "pin" and "clearPin"; none when dismissed.
QCoro::Task<QVariantMap> askPerson(QWidget* context, const User* existing) {
  // The dialog's title is the person's name when editing, else "Add a person".
  auto* d = new AppDialog(
      context, existing ? QStringLiteral("editPersonDialog") : QStringLiteral("addPersonDialog"),
      existing ? existing->name : QStringLiteral("Add a person"), true);
  QLineEdit* name = nullptr;
  // Only a new person gets a name field; an existing person's name is not edited here.
  if (!existing) {
    d->content()->addWidget(makeLabel(QStringLiteral("Name or username"), 12, 600, true, d));
    name = new QLineEdit(d);
    name->setObjectName(QStringLiteral("personName"));
    name->setAccessibleName(QStringLiteral("Name or username"));
    d->content()->addWidget(name);
  }

  auto* group = new QButtonGroup(d);
  // A new person starts as a tech.
  QWidget* chips = roleChoices(existing ? existing->role : QStringLiteral("tech"), group, d);
  d->content()->addWidget(chips);

  d->content()->addWidget(makeLabel(existing ? QStringLiteral("New PIN (optional, 4 digits)")
                                             : QStringLiteral("PIN (optional, 4 digits)"),
                                    12, 600, true, d));
  auto* pin = new QLineEdit(d);
  pin->setObjectName(QStringLiteral("personPin"));
  pin->setAccessibleName(QStringLiteral("PIN"));
  pin->setMaxLength(4);
  // What the label says: digits only, typed or written in any other way.
  pin->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), pin));
  pin->setEchoMode(QLineEdit::Password);
  pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText);
  // With a PIN set, an empty entry keeps it; only the checkbox removes it.
  if (existing && existing->hasPin())
    pin->setPlaceholderText(QStringLiteral("Leave empty to keep the PIN"));
  d->content()->addWidget(pin);
  QCheckBox* clear = nullptr;
  if (existing && existing->hasPin()) {
    clear = new QCheckBox(QStringLiteral("Remove the PIN"), d);
    clear->setObjectName(QStringLiteral("clearPin"));
    d->content()->addWidget(clear);
  }

  QHBoxLayout* buttons = d->actions();
  buttons->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("text"), 0, d);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* ok = makeButton(existing ? QStringLiteral("Save") : QStringLiteral("Add"),
                        QStringLiteral("filled"), 0, d);
  ok->setObjectName(existing ? QStringLiteral("save") : QStringLiteral("add"));
  ok->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->reject(); });
  QObject::connect(ok, &QPushButton::clicked, d, [d, name, group, pin, clear] {
    // An empty name adds nobody and says nothing; a PIN is whole or none.
    const bool adds = !name || !name->text().trimmed().isEmpty();
    // Example: "12" shows "A PIN is 4 digits." and keeps the dialog open; "" or "1234" pass. A
    // blank new name skips the check and returns an empty name, which _addUser drops.
    if (const qsizetype n = pin->text().size(); adds && n > 0 && n < 4) {
      showMessage(d, QStringLiteral("A PIN is 4 digits."));
      pin->setFocus();
      return;
    }
    // No checked chip gives the role "tech".
    QAbstractButton* chosen = group->checkedButton();
    d->choose(QVariantMap{{QStringLiteral("name"), name ? name->text().trimmed() : QString()},
                          {QStringLiteral("role"),
                           chosen ? chosen->property("role").toString() : QStringLiteral("tech")},
                          {QStringLiteral("pin"), pin->text().trimmed()},
                          {QStringLiteral("clearPin"), clear && clear->isChecked()}});
  });
  d->keepTypedWork(existing ? QStringLiteral("Discard your changes to ") + existing->name +
                                  QStringLiteral("?")
                            : QStringLiteral("Discard this person?"));
  if (name)
    name->setFocus();
  else
    pin->setFocus();
  // A dismissed dialog answers an invalid value, which becomes an empty map.
  co_return (co_await d->ask()).toMap();
}

}  // namespace

QCoro::Task<> ShopPage::_addUser() {
  QPointer<ShopPage> self = this;
  const QVariantMap answer = co_await askPerson(this, nullptr);
  const QString entered = answer.value(QStringLiteral("name")).toString();
  // Empty means dismissed or a blank name: nobody is added.
  if (!self || entered.isEmpty()) co_return;
  // Rights are checked again, since they may have changed while the dialog was open.
  if (!self->teamShown()) {
    showMessage(self, QStringLiteral("Only a manager can change that."));
    self->rebuild();
    co_return;
  }
  User person(entered, answer.value(QStringLiteral("role")).toString(), QString(), entered);
  person.setPin(answer.value(QStringLiteral("pin")).toString());
  AppData::i().users.append(person);
  self->rebuild();
  AppData::i().save();
  // On the row of the person added, not back on "Add a person".
  if (QWidget* row =
          self->findChild<QWidget*>(QStringLiteral("person_%1").arg(AppData::i().users.size() - 1)))
    focusFirstIn(row, false);
}

QCoro::Task<> ShopPage::_editUser(int index, User user) {
  QPointer<ShopPage> self = this;
  const QVariantMap answer = co_await askPerson(this, &user);
  // An empty map means the dialog was dismissed.
  if (!self || answer.isEmpty()) co_return;
  if (!self->teamShown()) {
    showMessage(self, QStringLiteral("Only a manager can change that."));
    self->rebuild();
    co_return;
  }
  AppData& data = AppData::i();
  // The very person of the row, found again: the list may have changed while the dialog was open.
  const int at = index < data.users.size() && data.users[index] == user
                     ? index
                     : int(data.users.indexOf(user));
  if (at < 0) {
    self->rebuild();
    co_return;
  }
  User& person = data.users[at];
  const QString role = answer.value(QStringLiteral("role")).toString();
  // Turning the last manager into another role is refused.
  if (person.role == QLatin1String("manager") && role != person.role &&
      managerCount(data.users) <= 1) {
    showMessage(self, QStringLiteral("Keep at least one manager."));
    self->rebuild();
    co_return;
  }
  // Compared before role or PIN change, while the signed-in record still matches the person as
  // stored.
  const bool isMe = data.me && *data.me == person;
  const bool newRole = person.role != role;
  const bool wasManager = person.role == QLatin1String("manager");
  person.role = role;
  // Remove the PIN wins over a PIN typed in the same dialog.
  if (answer.value(QStringLiteral("clearPin")).toBool())
    person.setPin(QString());
  else if (const QString pin = answer.value(QStringLiteral("pin")).toString(); !pin.isEmpty())
    person.setPin(pin);
  // A manager who is no longer one keeps none of a manager's rights: nobody is signed in, and
  // the home page asks who is using the app. Any other person signed in follows the change.
  if (isMe) {
    if (newRole && wasManager)
      data.me.reset();
    else
      data.me = person;
  }
  self->rebuild();
  data.save();
}
