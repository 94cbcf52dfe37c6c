#include "app/ui/ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/keyboard.h"
#include "app/ui/save_banner.h"
#include "app/ui/theme.h"

// ---- PageStack ----

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("pageStack"));
}

// The pages and routes are deleted after this stack's own members: a page deleted then must not
// reach back into them. Each route still ends as it is deleted (its waits complete).
PageStack::~PageStack() {
  for (auto it = routes_.cbegin(); it != routes_.cend(); ++it)
    if (it.value()) disconnect(it.key(), nullptr, it.value(), nullptr);
}

Route* PageStack::addRoute(QWidget* page) {
  auto* route = new Route(this);
  routes_.insert(page, route);
  // A page deleted from outside still ends its route.
  connect(page, &QObject::destroyed, route, [this, page] { endRoute(page); });
  return route;
}

void PageStack::endRoute(QWidget* page) {
  QPointer<Route> route = routes_.take(page);
  if (!route) return;
  Q_EMIT route->ended();
  route->deleteLater();
}

QCoro::Task<> PageStack::push(QWidget* page) {
  QPointer<Route> route = addRoute(page);
  pageShown(page);
  addWidget(page);
  setCurrentWidget(page);
  Q_EMIT topChanged(page);
  co_await SignalWait(route.data(), &Route::ended);
}

void PageStack::push(QWidget* page, std::function<void()> onEnded) {
  Route* route = addRoute(page);
  // Called once: when the route ends, or when it is deleted without ending (the stack went).
  auto fn = std::make_shared<std::function<void()>>(std::move(onEnded));
  auto once = [fn] {
    if (std::function<void()> f = std::exchange(*fn, nullptr)) f();
  };
  connect(route, &Route::ended, route, once);
  connect(route, &QObject::destroyed, once);
  pageShown(page);
  addWidget(page);
  setCurrentWidget(page);
  Q_EMIT topChanged(page);
}

void PageStack::pop(QWidget* page) {
  if (!page) page = top();
  const int at = indexOf(page);
  if (at <= 0) return;  // the home page is never popped
  pageGone(page, widget(at - 1));
  while (count() > at) {
    QWidget* w = widget(count() - 1);
    removeWidget(w);
    w->hide();
    endRoute(w);
    w->deleteLater();
  }
  setCurrentIndex(count() - 1);
  Q_EMIT topChanged(top());
}

void PageStack::replace(QWidget* old, QWidget* fresh) {
  const int at = indexOf(old);
  if (at < 0) return;
  insertWidget(at, fresh);
  addRoute(fresh);
  removeWidget(old);
  old->hide();
  endRoute(old);
  old->deleteLater();
  if (indexOf(fresh) == count() - 1) setCurrentWidget(fresh);
  Q_EMIT topChanged(top());
}

QWidget* PageStack::top() const { return count() ? widget(count() - 1) : nullptr; }

PageStack* PageStack::of(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (auto* s = qobject_cast<PageStack*>(const_cast<QWidget*>(p))) return s;
  if (VelmoraApp* app = VelmoraApp::of(w)) return app->pages();
  return nullptr;
}

// ---- Page ----

Page::Page(const QString& title, QWidget* parent) : QWidget(parent) {
  if (!title.isEmpty()) setProperty("pageWhere", title);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("appBar"));
  bar->setFixedHeight(60);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 6, 12, 6);
  row->setSpacing(6);
  back_ = new QToolButton(bar);
  back_->setObjectName(QStringLiteral("back"));
  back_->setIcon(theme::icon(icons::kBack));
  back_->setIconSize(QSize(24, 24));
  back_->setToolTip(QStringLiteral("Back"));
  connect(back_, &QToolButton::clicked, this, &Page::close);
  row->addWidget(back_);
  titleRow_ = new QHBoxLayout;
  titleRow_->setSpacing(10);
  if (!title.isEmpty()) {
    auto* t = new QLabel(title, bar);
    t->setObjectName(QStringLiteral("pageTitle"));
    t->setTextFormat(Qt::PlainText);
    t->setFont(theme::font(19, 800));
    titleRow_->addWidget(t);
  }
  row->addLayout(titleRow_);
  row->addStretch(1);
  actions_ = new QHBoxLayout;
  actions_->setSpacing(4);
  row->addLayout(actions_);
  outer->addWidget(bar);

  body_ = new QWidget(this);
  outer->addWidget(body_, 1);
}

void Page::setBackVisible(bool on) { back_->setVisible(on); }

QToolButton* Page::addAction(char32_t icon, const QString& tooltip, std::function<void()> fn,
                             const QString& objectName) {
  auto* b = new QToolButton(this);
  b->setIcon(theme::icon(icon));
  b->setIconSize(QSize(24, 24));
  b->setToolTip(tooltip);
  b->setObjectName(objectName);
  connect(b, &QToolButton::clicked, this, [fn = std::move(fn)] { fn(); });
  actions_->addWidget(b);
  return b;
}

void Page::close() {
  if (PageStack* s = PageStack::of(this)) s->pop(this);
}

// ---- MessageBar ----

namespace {
// What a page has along its bottom, which the message stands above.
bool standsAtBottom(const QObject* o) {
  return o->objectName() == QLatin1String("navBar") || o->objectName() == QLatin1String("newJob") ||
         o->property("floating").toBool();
}
}  // namespace

MessageBar::MessageBar(QWidget* parent, QWidget* room) : QFrame(parent), room_(room) {
  setObjectName(QStringLiteral("messageBar"));
  markMessage(this);  // a screen reader is told each message as it shows
  setStyleSheet(QStringLiteral(
      "QFrame#messageBar { background: #262032; border: 1px solid #3A3248; border-radius: 12px; }"
      "QFrame#messageBar QLabel { color: #F5F2FA; }"));
  // A click on the message is its own: it presses nothing of the page.
  setAttribute(Qt::WA_NoMousePropagation);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(16, 12, 16, 12);
  label_ = new ElidedLabel(QString(), this, 0);  // wraps inside an address too long for a line
  l->addWidget(label_);
  l->addStretch(1);
  // The action button lies over the message's right end, beside it rather than in it: a widget
  // that lets clicks through lets them through for everything in it.
  action_ = new QPushButton(parent);
  action_->setObjectName(QStringLiteral("messageAction"));
  action_->setProperty("kind", QStringLiteral("text"));
  action_->setCursor(Qt::PointingHandCursor);
  action_->hide();
  connect(action_, &QPushButton::clicked, this, [this] {
    auto fn = std::move(onAction_);
    onAction_ = nullptr;
    timer_->stop();
    label_->clear();
    hide();
    if (fn) fn();
  });
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    label_->clear();
    onAction_ = nullptr;
    hide();
  });
  hide();
}

void MessageBar::show(const QString& text, int ms, const QString& action,
                      std::function<void()> onAction) {
  show(text, ms);
  action_->setText(action);
  action_->setVisible(!action.isEmpty());
  onAction_ = std::move(onAction);
  place();
}

void MessageBar::show(const QString& text, int ms) {
  action_->hide();
  onAction_ = nullptr;
  label_->setText(text);
  announce(this, text);
  timer_->start(ms);
  place();
  QFrame::show();
  raise();
  action_->raise();
  // The page may be rebuilding what stands along its bottom right now: the message follows it
  // for as long as it shows.
  if (!watching_) {
    watching_ = true;
    qApp->installEventFilter(this);
  }
  placeLater();
}

void MessageBar::hideEvent(QHideEvent* e) {
  QFrame::hideEvent(e);
  if (!isHidden()) return;  // only its window went (minimised): the message comes back with it
  action_->hide();
  if (room_) room_->hide();  // the page takes its room back
  if (watching_) {
    watching_ = false;
    qApp->removeEventFilter(this);
  }
}

bool MessageBar::eventFilter(QObject* o, QEvent* e) {
  switch (e->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
      if (o->isWidgetType() && standsAtBottom(o)) placeLater();
      break;
    default:
      break;
  }
  return false;
}

void MessageBar::placeLater() {
  if (placePending_) return;
  placePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        placePending_ = false;
        if (isVisible()) place();
      },
      Qt::QueuedConnection);
}

QString MessageBar::text() const {
  return isVisible() || timer_->isActive() ? label_->text() : QString();
}

void MessageBar::place() {
  QWidget* p = parentWidget();
  if (!p) return;
  // Centred and at most 600 wide, in the room left for it below the page; without a room, above
  // what stands at the bottom of the page below it: its tabs and its floating button.
  const bool withAction = !action_->isHidden();
  const QSize actionSize = withAction ? action_->sizeHint() : QSize();
  const int w = qMin(600, p->width() - 32);
  label_->setFixedWidth(w - 32 - (withAction ? actionSize.width() + 8 : 0));
  adjustSize();
  int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
  if (withAction) h = qMax(h, actionSize.height() + 24);
  const int x = (p->width() - w) / 2;
  int bottom = p->height() - (room_ ? 12 : 24);
  if (room_) {
    room_->setFixedHeight(h + 24);
    room_->show();
  }
  auto* app = room_ ? nullptr : qobject_cast<VelmoraApp*>(p);
  if (QWidget* page = app ? app->pages()->top() : nullptr) {
    for (QWidget* c : page->findChildren<QWidget*>()) {
      if (!standsAtBottom(c) || !c->isVisibleTo(page)) continue;
      const QRect r(c->mapTo(p, QPoint(0, 0)), c->size());
      if (r.right() >= x && r.left() < x + w) bottom = qMin(bottom, r.top() - 12);
    }
  }
  const QRect bar(x, qMax(0, bottom - h), w, h);
  setGeometry(bar);
  if (withAction)
    action_->setGeometry(bar.right() - 15 - actionSize.width(),
                         bar.top() + (h - actionSize.height()) / 2, actionSize.width(),
                         actionSize.height());
}

// ---- VelmoraApp ----

namespace {
QPointer<VelmoraApp> g_current;
void holdClosesOverDialogs();
}  // namespace

VelmoraApp::VelmoraApp(QWidget* home, QWidget* parent)
    : VelmoraApp([home](QWidget*) { return home; }, parent) {}

VelmoraApp::VelmoraApp(const std::function<QWidget*(QWidget* pages)>& makeHome, QWidget* parent)
    : QWidget(parent) {
  g_current = this;
  installKeyboardFocus();
  holdClosesOverDialogs();
  setObjectName(QStringLiteral("velmoraApp"));
  setWindowTitle(kTitle);
  // The least size every screen works at: below it controls would overlap or be cut.
  setMinimumSize(640, 480);
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* l = new QVBoxLayout(this);
  // Safe area: clear of the sides and the bottom, not the top.
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* banner = new SaveBanner(this);
  l->addWidget(banner);
  pages_ = new PageStack(this);
  l->addWidget(pages_);
  // The strip the message stands in while it shows: the page is laid out above it.
  auto* room = new QWidget(this);
  room->setObjectName(QStringLiteral("messageRoom"));
  room->hide();
  l->addWidget(room);
  bar_ = new MessageBar(this, room);
  QWidget* home = makeHome ? makeHome(pages_) : nullptr;
  if (!home) home = new Page(QString(), pages_);
  if (auto* page = qobject_cast<Page*>(home)) page->setBackVisible(false);
  pages_->addWidget(home);
  // The window is named for the page on top, and a screen reader is told the page it enters.
  connect(pages_, &PageStack::topChanged, this, [](QWidget* top) { pageOnTop(top); });
  pageOnTop(home);
  // A message outlives the page it was shown on: it moves clear of the next page's bottom.
  connect(pages_, &PageStack::topChanged, bar_, [this] {
    QMetaObject::invokeMethod(
        bar_,
        [this] {
          if (bar_->isVisible()) bar_->place();
        },
        Qt::QueuedConnection);
  });
}

VelmoraApp::~VelmoraApp() = default;

VelmoraApp* VelmoraApp::of(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (auto* a = qobject_cast<VelmoraApp*>(const_cast<QWidget*>(p))) return a;
  return g_current;
}

VelmoraApp* VelmoraApp::current() { return g_current; }

void VelmoraApp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::kSurface);
}

void VelmoraApp::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (bar_->isVisible()) bar_->place();
}

void showMessage(const QWidget* context, const QString& text, int ms) {
  if (VelmoraApp* app = VelmoraApp::of(context)) app->messages()->show(text, ms);
}

void showMessage(const QWidget* context, const QString& text, int ms, const QString& action,
                 std::function<void()> onAction) {
  if (VelmoraApp* app = VelmoraApp::of(context))
    app->messages()->show(text, ms, action, std::move(onAction));
}

QString currentMessage(const QWidget* context) {
  VelmoraApp* app = VelmoraApp::of(context);
  return app ? app->messages()->text() : QString();
}

// ---- Scroll positions ----

namespace {
QScrollArea* mainScrollArea(QWidget* w) {
  if (!w) return nullptr;
  if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  if (auto* area = w->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)) return area;
  return w->findChild<QScrollArea*>();
}
}  // namespace

void carryScroll(QWidget* old, QWidget* fresh) {
  QScrollArea* from = mainScrollArea(old);
  QScrollArea* to = mainScrollArea(fresh);
  if (!from || !to || from == to) return;
  const int value = from->verticalScrollBar()->value();
  if (value <= 0) return;
  QScrollBar* bar = to->verticalScrollBar();
  bar->setValue(value);
  if (bar->value() == value) return;
  // The fresh content is laid out later: follow its range until it holds the position, for as long
  // as its first layout passes take.
  auto follow = std::make_shared<QMetaObject::Connection>();
  *follow =
      QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, value, follow](int, int max) {
        bar->setValue(qMin(value, max));
        if (max >= value) QObject::disconnect(*follow);
      });
  QTimer::singleShot(1000, bar, [follow] { QObject::disconnect(*follow); });
}

// ---- Pictures ----

QPixmap appIcon(int size, bool mark, qreal dpr) {
  QPixmap pm(int(size * dpr), int(size * dpr));
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, size, size);
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, QColor(0x8B, 0x5C, 0xF6));
  g.setColorAt(1, QColor(0x4C, 0x1D, 0x95));
  QPainterPath clip;
  clip.addRoundedRect(r, size * 0.24, size * 0.24);
  if (!mark) p.fillPath(clip, g);
  // A check mark over three story lines: concern, cause, correction.
  p.setPen(QPen(QColor(255, 255, 255, mark ? 255 : 90), size * 0.06, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 3; ++i) {
    const qreal y = size * (0.32 + 0.18 * i);
    p.drawLine(QPointF(size * 0.22, y), QPointF(size * (i == 2 ? 0.5 : 0.78), y));
  }
  QPainterPath tick;
  tick.moveTo(size * 0.52, size * 0.72);
  tick.lineTo(size * 0.62, size * 0.82);
  tick.lineTo(size * 0.82, size * 0.58);
  p.setPen(QPen(mark ? QColor(Qt::white) : theme::kTertiary, size * 0.085, Qt::SolidLine,
                Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
  return pm;
}

QPixmap backdropPicture(const QSize& size) {
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g1(QPointF(size.width() * 0.85, size.height() * 0.1), size.width() * 0.6);
  g1.setColorAt(0, QColor(0x6D, 0x28, 0xD9, 120));
  g1.setColorAt(1, Qt::transparent);
  p.fillRect(pm.rect(), g1);
  QRadialGradient g2(QPointF(size.width() * 0.1, size.height() * 0.95), size.width() * 0.5);
  g2.setColorAt(0, QColor(0x2A, 0x14, 0x58, 140));
  g2.setColorAt(1, Qt::transparent);
  p.fillRect(pm.rect(), g2);
  return pm;
}

namespace {

// Watches every paint of the application until one lands on the widget or inside it.
class FirstFrameWatch : public QObject {
 public:
  FirstFrameWatch(QWidget* widget, std::function<void()> work, int fallbackMs)
      : QObject(widget), widget_(widget), work_(std::move(work)) {
    qApp->installEventFilter(this);
    QTimer::singleShot(fallbackMs, this, [this] { run(); });
  }
  ~FirstFrameWatch() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* receiver, QEvent* e) override {
    if (e->type() == QEvent::Paint && !posted_ && receiver->isWidgetType()) {
      auto* painted = static_cast<QWidget*>(receiver);
      if (painted == widget_ || widget_->isAncestorOf(painted)) {
        posted_ = true;
        qApp->removeEventFilter(this);
        // The frame is still being painted: the work runs on the next turn of the loop.
        QTimer::singleShot(0, this, [this] { run(); });
      }
    }
    return false;
  }

 private:
  void run() {
    if (ran_) return;
    ran_ = true;
    qApp->removeEventFilter(this);
    deleteLater();
    work_();
  }

  QWidget* widget_;
  std::function<void()> work_;
  bool posted_ = false;
  bool ran_ = false;
};

}  // namespace

void afterFirstFrame(QWidget* widget, std::function<void()> work, int fallbackMs) {
  if (!widget || !work) return;
  new FirstFrameWatch(widget, std::move(work), fallbackMs);
}

QCoro::Task<int> runDialog(QDialog* dialog) {
  QPointer<QDialog> d = dialog;
  dialog->open();
  const std::optional<int> result = co_await SignalWait(dialog, &QDialog::finished);
  // No result: the dialog was destroyed, and while `destroyed` is emitted the pointer may still
  // be set to what is no longer a dialog. Only an answered dialog is touched.
  if (result && d) d->deleteLater();
  co_return result.value_or(int(QDialog::Rejected));
}

// ---- AppDialog ----

namespace {
constexpr int kScrimAlpha = 138;
constexpr int kCardMargin = 16;
constexpr int kLeastContent = 24;
// Pictures of the window behind are taken at most this often while it keeps changing.
constexpr int kBackdropDelayMs = 30;

// A dialog opened from a dialog belongs to it: when it closes, the window manager gives the
// keys back to that dialog, not to the main window behind both.
QWidget* dialogParent(const QWidget* context) {
  if (QWidget* w = context ? context->window() : nullptr;
      w && w->isVisible() && qobject_cast<QDialog*>(w))
    return w;
  return VelmoraApp::of(context);
}

// The part of a window a dialog may cover: the window, kept to its screen.
QRect roomOf(const QWidget* window) {
  QRect area = window->geometry();
  if (const QScreen* screen = window->screen()) {
    const QRect fit = area & screen->availableGeometry();
    if (!fit.isEmpty()) area = fit;
  }
  return area;
}
}  // namespace

AppDialog::AppDialog(const QWidget* context, const QString& objectName, const QString& title,
                     bool dismissable)
    : QDialog(dialogParent(context)), dismissable_(dismissable) {
  setObjectName(objectName);
  setWindowTitle(title);
  setAccessibleName(title);
  setModal(true);
  // No window frame: a frame would repeat the title and offer buttons that do nothing here.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  over_ = parentWidget() ? parentWidget()->window() : nullptr;
  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("dialogCard"));
  card_->setStyleSheet(
      QStringLiteral("QFrame#dialogCard { background: %1; border: 1px solid #3A3248; "
                     "border-radius: 22px; }")
          .arg(theme::css(theme::kContainer)));
  auto* l = new QVBoxLayout(card_);
  l->setContentsMargins(24, 22, 24, 20);
  l->setSpacing(14);
  auto* t = new QLabel(title, card_);
  t->setObjectName(QStringLiteral("dialogTitle"));
  t->setTextFormat(Qt::PlainText);
  t->setWordWrap(true);
  t->setFont(theme::font(16, 800));
  l->addWidget(t);
  auto* scroll = new QScrollArea(card_);
  scroll->setObjectName(QStringLiteral("dialogScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setStyleSheet(QStringLiteral("QScrollArea#dialogScroll { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  // However little room the card has, the title and the buttons keep theirs: the content gives.
  scroll->setMinimumHeight(kLeastContent);
  body_ = new QWidget(scroll);
  body_->setObjectName(QStringLiteral("dialogBody"));
  body_->setAutoFillBackground(false);
  content_ = new QVBoxLayout(body_);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(10);
  scroll->setWidget(body_);
  l->addWidget(scroll, 1);
  backdropTimer_ = new QTimer(this);
  backdropTimer_->setSingleShot(true);
  backdropTimer_->setInterval(kBackdropDelayMs);
  connect(backdropTimer_, &QTimer::timeout, this, &AppDialog::takeBackdrop);
  body_->installEventFilter(this);             // a grown content grows the card
  if (over_) over_->installEventFilter(this);  // the dialog follows its window
}

QHBoxLayout* AppDialog::actions() {
  if (!actionsRow_) {
    actionsRow_ = new QWidget(card_);
    actionsRow_->setObjectName(QStringLiteral("dialogActions"));
    auto* row = new QHBoxLayout(actionsRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    card_->layout()->addWidget(actionsRow_);
    actionsRow_->installEventFilter(this);
  }
  return static_cast<QHBoxLayout*>(actionsRow_->layout());
}

void AppDialog::setContentWidth(int width) {
  contentWidth_ = width;
  if (isVisible()) place();
}

int AppDialog::wantedWidth() const {
  const QMargins m = card_->layout()->contentsMargins();
  if (contentWidth_ > 0) return contentWidth_ + m.left() + m.right() + 2;  // and the border
  const int hint = body_->sizeHint().width() + m.left() + m.right() +
                   style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  int actions = 0;
  if (actionsRow_ && !actionsRow_->isHidden())
    actions = actionsRow_->sizeHint().width() + m.left() + m.right();
  return std::max({400, askedMinWidth_, asked_.width(), hint, actions,
                   body_->minimumSizeHint().width() + m.left() + m.right()});
}

int AppDialog::cardHeightFor(int width) const {
  auto* l = static_cast<QVBoxLayout*>(card_->layout());
  const QMargins m = l->contentsMargins();
  const int inner = width - m.left() - m.right();
  int h = m.top() + m.bottom();
  if (QWidget* t = card_->findChild<QLabel*>(QStringLiteral("dialogTitle")); t && !t->isHidden())
    h += t->heightForWidth(inner) + l->spacing();
  QLayout* c = body_->layout();
  // The scrolled part never gets less than its least height, whatever its content.
  h += std::max(kLeastContent, c->hasHeightForWidth() ? c->totalHeightForWidth(inner)
                                                      : c->totalSizeHint().height());
  if (actionsRow_ && !actionsRow_->isHidden()) h += l->spacing() + actionsRow_->sizeHint().height();
  return h + 2;
}

QRect AppDialog::cardRect(const QRect& room) const {
  const QRect inside = room.adjusted(kCardMargin, kCardMargin, -kCardMargin, -kCardMargin);
  int w = qMin(wantedWidth(), inside.width());
  int h = asked_.height() > 0 ? asked_.height() : cardHeightFor(w);
  // A content column of a set width keeps it beside the scroll bar when it has to scroll.
  if (contentWidth_ > 0 && h > inside.height())
    w = qMin(w + style()->pixelMetric(QStyle::PM_ScrollBarExtent), inside.width());
  h = qMin(h, inside.height());
  return QRect(inside.x() + (inside.width() - w) / 2, inside.y() + (inside.height() - h) / 2, w, h);
}

void AppDialog::place() {
  if (!over_) {  // no window to cover: the dialog is the card
    if (!testAttribute(Qt::WA_Resized)) resize(wantedWidth(), cardHeightFor(wantedWidth()));
    card_->setGeometry(rect());
    return;
  }
  const QRect area = roomOf(over_);
  if (geometry() != area) setGeometry(area);
  card_->setGeometry(cardRect(rect()));
}

void AppDialog::setVisible(bool visible) {
  if (visible && !isVisible()) {
    // What the caller sized is the card's; the dialog itself takes its window's place.
    if (!shownOnce_) {
      shownOnce_ = true;
      askedMinWidth_ = minimumWidth();
      if (testAttribute(Qt::WA_Resized)) asked_ = size();
      setMinimumSize(0, 0);
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      if (!over_) setAttribute(Qt::WA_Resized, !asked_.isEmpty());
    }
    typedAtOpening_.clear();
    for (QLineEdit* e : findChildren<QLineEdit*>()) typedAtOpening_.insert(e, e->text());
    for (QTextEdit* e : findChildren<QTextEdit*>()) typedAtOpening_.insert(e, e->toPlainText());
    for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>())
      typedAtOpening_.insert(e, e->toPlainText());
    // Behind it: its window, or the dialog open over that window now.
    QWidget* modal = QApplication::activeModalWidget();
    follow(modal && modal != this && modal->isVisible() && over_ &&
                   modal->geometry() == roomOf(over_)
               ? modal
               : over_.data());
    takeBackdrop();
    place();
  } else if (!visible) {
    follow(nullptr);
    backdropTimer_->stop();
    backdrop_ = QPixmap();
  }
  QDialog::setVisible(visible);
  if (visible) place();
}

void AppDialog::follow(QWidget* behind) {
  if (behind_ && behind_ != over_) behind_->removeEventFilter(this);
  behind_ = behind;
  if (behind_ && behind_ != over_) behind_->installEventFilter(this);
}

void AppDialog::takeBackdrop() {
  backdropTimer_->stop();
  backdrop_ = behind_ && behind_->isVisible() ? behind_->grab() : QPixmap();
  update();
}

void AppDialog::backdropLater() {
  if (isVisible() && !backdropTimer_->isActive()) backdropTimer_->start();
}

bool AppDialog::event(QEvent* e) {
  const bool handled = QDialog::event(e);
  if (e->type() == QEvent::Resize) place();
  return handled;
}

bool AppDialog::eventFilter(QObject* o, QEvent* e) {
  if ((o == body_ || o == actionsRow_) && e->type() == QEvent::LayoutRequest && isVisible())
    place();
  if (o == over_ && isVisible() && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) {
    place();
    // The window lays out and paints its new size after this event: pictured once it has.
    backdropLater();
  }
  // Whatever the window behind repaints (a resize, a page that changed) is pictured again.
  if ((o == over_ || o == behind_) && e->type() == QEvent::UpdateRequest) backdropLater();
  return QDialog::eventFilter(o, e);
}

void AppDialog::paintEvent(QPaintEvent*) {
  if (!over_) return;
  QPainter p(this);
  p.fillRect(rect(), theme::kSurface);
  if (!backdrop_.isNull() && behind_)
    p.drawPixmap(QRect(behind_->geometry().topLeft() - geometry().topLeft(),
                       backdrop_.deviceIndependentSize().toSize()),
                 backdrop_);
  p.fillRect(rect(), QColor(0, 0, 0, kScrimAlpha));
}

void AppDialog::mousePressEvent(QMouseEvent* e) {
  if (!card_->geometry().contains(e->position().toPoint())) {
    dismiss();
    return;
  }
  QDialog::mousePressEvent(e);
}

void AppDialog::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Cancel)) {
    dismiss();
    return;
  }
  QDialog::keyPressEvent(e);
}

void AppDialog::closeEvent(QCloseEvent* e) {
  // The window system's close (Alt+F4 lands on the dialog, which has the focus) is the close of
  // the window under it, as without a dialog open.
  if (e->spontaneous() && over_) {
    e->ignore();
    if (QWidget* window = rootWindow(over_)) window->close();
    return;
  }
  QDialog::closeEvent(e);
}

void AppDialog::keepTypedWork(const QString& question, std::function<bool()> hasWork) {
  discardQuestion_ = question;
  hasWork_ = std::move(hasWork);
}

bool AppDialog::holdsTypedWork() const {
  if (discardQuestion_.isEmpty()) return false;
  if (hasWork_) return hasWork_();
  auto differs = [this](QObject* input, const QString& now) {
    const auto was = typedAtOpening_.constFind(input);
    return was == typedAtOpening_.cend() ? !now.isEmpty() : *was != now;
  };
  for (QLineEdit* e : findChildren<QLineEdit*>())
    if (differs(e, e->text())) return true;
  for (QTextEdit* e : findChildren<QTextEdit*>())
    if (differs(e, e->toPlainText())) return true;
  for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>())
    if (differs(e, e->toPlainText())) return true;
  return false;
}

void AppDialog::dismiss() {
  if (!dismissable_ || askingDiscard_) return;
  if (holdsTypedWork())
    discardThenReject();
  else
    reject();
}

QCoro::Task<> AppDialog::discardThenReject() {
  QPointer<AppDialog> self = this;
  const bool discarded = co_await askDiscard();
  if (self && discarded) self->reject();
}

QCoro::Task<bool> AppDialog::askDiscard(QWidget* over) {
  askingDiscard_ = true;
  auto* d =
      new AppDialog(over ? over : this, QStringLiteral("discardDialog"), discardQuestion_, true);
  d->setHoldsWindowClose(true);
  auto* text = makeLabel(QStringLiteral("What you typed is not saved."), 0, 400, true, d);
  text->setWordWrap(true);
  d->content()->addWidget(text);
  d->actions()->addStretch(1);
  auto* discard = makeButton(QStringLiteral("Discard"), QStringLiteral("text"), 0, d);
  discard->setObjectName(QStringLiteral("discard"));
  auto* keep = makeButton(QStringLiteral("Keep editing"), QStringLiteral("filled"), 0, d);
  keep->setObjectName(QStringLiteral("keepEditing"));
  keep->setDefault(true);
  d->actions()->addWidget(discard);
  d->actions()->addWidget(keep);
  connect(discard, &QPushButton::clicked, d, [d] { d->choose(true); });
  connect(keep, &QPushButton::clicked, d, [d] { d->choose(false); });
  keep->setFocus();
  // Answered, the dialog may be dismissed again at once (the answer reaches this a turn later).
  connect(d, &QDialog::finished, this, [this] { askingDiscard_ = false; });
  co_return (co_await d->ask()).toBool();
}

void AppDialog::reject() {
  if (dismissable_) QDialog::reject();
}

void AppDialog::choose(const QVariant& answer) {
  answer_ = answer;
  accept();
}

QCoro::Task<QVariant> AppDialog::ask() {
  QPointer<AppDialog> self = this;
  const int r = co_await runDialog(this);
  if (r != QDialog::Accepted || !self) co_return QVariant();  // a destroyed dialog is never read
  co_return answer_;
}

// ---- Closing a window with dialogs open ----

namespace {

// Windows whose close was let through after their dialogs went.
QList<const QWidget*> g_closingThrough;

int dialogDepth(const QWidget* d) {
  int depth = 0;
  for (const QWidget* w = d; w && qobject_cast<const QDialog*>(w) && w->parentWidget();
       w = w->parentWidget()->window())
    ++depth;
  return depth;
}

QCoro::Task<> closeOverDialogs(QPointer<QWidget> window) {
  const QList<QDialog*> open = dialogsOver(window);
  // The newest dialog holding typed work asks, over every dialog open.
  for (QDialog* d : open) {
    auto* asking = qobject_cast<AppDialog*>(d);
    if (!asking || !asking->holdsTypedWork()) continue;
    const bool discard = co_await asking->askDiscard(open.first());
    if (!discard || !window) co_return;
    break;
  }
  if (!window) co_return;
  QList<QPointer<QDialog>> closing;
  for (QDialog* d : dialogsOver(window)) closing << d;
  for (const QPointer<QDialog>& d : closing)
    if (d) d->done(QDialog::Rejected);
  // The window's own close (the save guard's) comes once the dialogs' answers have been taken.
  QTimer::singleShot(0, window, [window] {
    if (!window) return;
    g_closingThrough << window.data();
    window->close();
    g_closingThrough.removeAll(window.data());
  });
}

class CloseOverDialogs : public QObject {
 public:
  static void install() {
    static QPointer<CloseOverDialogs> filter;
    if (!filter && qApp) {
      filter = new CloseOverDialogs(qApp);
      qApp->installEventFilter(filter);
    }
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Close || !o->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(o);
    if (!closeHeldByDialogs(window)) return false;
    e->ignore();
    const QList<QDialog*> open = dialogsOver(window);
    for (QDialog* d : open)
      if (auto* a = qobject_cast<AppDialog*>(d); a && a->holdsWindowClose()) {
        QWidget* top = open.first();
        top->raise();
        top->activateWindow();
        return true;
      }
    if (!busy_.contains(window)) {
      busy_ << window;
      [](QPointer<CloseOverDialogs> self, QWidget* w) -> QCoro::Task<> {
        co_await closeOverDialogs(w);
        if (self) self->busy_.removeAll(w);  // only compared: it may be gone by now
      }(this, window);
    }
    return true;
  }

 private:
  using QObject::QObject;
  QList<const QWidget*> busy_;
};

void holdClosesOverDialogs() { CloseOverDialogs::install(); }

}  // namespace

QWidget* rootWindow(const QWidget* w) {
  QWidget* window = w ? w->window() : nullptr;
  while (window && qobject_cast<QDialog*>(window) && window->parentWidget())
    window = window->parentWidget()->window();
  return window;
}

QList<QDialog*> dialogsOver(const QWidget* window) {
  QList<QDialog*> open;
  if (!window) return open;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(top);
        d && d != window && d->isVisible() && d->parentWidget() && rootWindow(d) == window)
      open << d;
  // A dialog opened over another is newer than it; the one that takes the input is the newest.
  std::stable_sort(open.begin(), open.end(), [](const QDialog* a, const QDialog* b) {
    return dialogDepth(a) > dialogDepth(b);
  });
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
    if (const qsizetype at = open.indexOf(modal); at > 0) open.move(at, 0);
  return open;
}

bool closeHeldByDialogs(const QWidget* window) {
  return window && window->isWindow() && !qobject_cast<const QDialog*>(window) &&
         !sessionEnding() && !g_closingThrough.contains(window) && !dialogsOver(window).isEmpty();
}

bool sessionEnding() { return qApp && qApp->property("velmoraSessionEnding").toBool(); }
