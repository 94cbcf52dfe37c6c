#pragma once

// The root view: the backdrop, the page stack with awaitable routes and the short message at the
// bottom of the window. Every page is a widget pushed by the page that opens it.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <coroutine>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QTimer;
class QVBoxLayout;
class QToolButton;

namespace ui_detail {
template <typename... Args>
struct SignalResult {
  using type = std::optional<std::tuple<std::decay_t<Args>...>>;
};
template <>
struct SignalResult<> {
  using type = bool;
};
template <typename Arg>
struct SignalResult<Arg> {
  using type = std::optional<std::decay_t<Arg>>;
};
}  // namespace ui_detail

// Waits for `signal` of `sender`, or for the sender's destruction, whichever comes first, so the
// wait always ends. The result is the signal's argument (optional; a tuple for several, a bool
// for none), empty when the sender was destroyed first or was gone already. After the signal the
// waiting code resumes from the event loop, never inside the emitting call; after a destruction
// it resumes at once (the event loop may be over by then). The waiting code then goes by the
// empty result, never by the sender's QPointers: a widget's still hold it while it is destroyed.
template <typename Sender, typename... Args>
class SignalWait {
 public:
  using Result = typename ui_detail::SignalResult<Args...>::type;

  template <typename Object>
  SignalWait(Object* sender, void (Sender::*signal)(Args...)) : sender_(sender), signal_(signal) {}
  // The coroutine machinery may copy it before it waits; the connections belong to the copy that
  // waits, so a copy takes only the sender and the signal.
  SignalWait(const SignalWait& o) : sender_(o.sender_), signal_(o.signal_) {}
  SignalWait& operator=(const SignalWait&) = delete;
  ~SignalWait() { disconnect(); }

  bool await_ready() const noexcept { return sender_.isNull(); }
  void await_suspend(std::coroutine_handle<> handle) {
    handle_ = handle;
    Sender* sender = static_cast<Sender*>(sender_.data());
    fired_ = QObject::connect(sender, signal_, [this](Args... args) {
      if constexpr (sizeof...(Args) == 0)
        result_ = true;
      else if constexpr (sizeof...(Args) == 1)
        result_.emplace(args...);
      else
        result_.emplace(std::make_tuple(args...));
      std::coroutine_handle<> h = take();
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [h] { h.resume(); }, Qt::QueuedConnection);
      else if (h)
        h.resume();
    });
    gone_ = QObject::connect(sender, &QObject::destroyed, [this] {
      // The frame (and this object with it) may end inside resume(): nothing may follow it.
      if (std::coroutine_handle<> h = take()) h.resume();
    });
  }
  Result await_resume() { return std::move(result_); }

 private:
  void disconnect() {
    QObject::disconnect(fired_);
    QObject::disconnect(gone_);
  }
  std::coroutine_handle<> take() {
    disconnect();
    return std::exchange(handle_, nullptr);
  }

  QPointer<QObject> sender_;
  void (Sender::*signal_)(Args...);
  std::coroutine_handle<> handle_;
  QMetaObject::Connection fired_;
  QMetaObject::Connection gone_;
  Result result_{};
};

template <typename Object, typename Sender, typename... Args>
SignalWait(Object*, void (Sender::*)(Args...)) -> SignalWait<Sender, Args...>;

// One pushed page's route; `ended` fires when the page is closed or replaced.
class Route : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void ended();
};

class PageStack : public QStackedWidget {
  Q_OBJECT
 public:
  explicit PageStack(QWidget* parent = nullptr);
  ~PageStack() override;

  // Shows `page` on top; completes when its route ends (closed, or replaced by another page, or
  // the stack itself destroyed).
  QCoro::Task<> push(QWidget* page);
  // The same, with a callback for code that is not a coroutine; it is called in the same cases.
  void push(QWidget* page, std::function<void()> onEnded);
  // Closes `page` (the top page when null) and everything above it; the home page stays.
  void pop(QWidget* page = nullptr);
  // Puts `fresh` in place of `old`: the old route ends, the fresh page gets a route of its own.
  void replace(QWidget* old, QWidget* fresh);
  QWidget* top() const;
  int depth() const { return count(); }

  // The stack a widget is shown in, or null.
  static PageStack* of(const QWidget* w);

 Q_SIGNALS:
  void topChanged(QWidget* top);

 private:
  Route* addRoute(QWidget* page);
  void endRoute(QWidget* page);
  QHash<QWidget*, QPointer<Route>> routes_;
};

// A page with an app bar: back button (unless it is the home page), title and actions.
class Page : public QWidget {
  Q_OBJECT
 public:
  explicit Page(const QString& title, QWidget* parent = nullptr);
  // The title row (the home page puts its own title widget in it).
  QHBoxLayout* titleRow() const { return titleRow_; }
  QHBoxLayout* actions() const { return actions_; }
  QWidget* body() const { return body_; }
  void setBackVisible(bool on);
  QToolButton* addAction(char32_t icon, const QString& tooltip, std::function<void()> fn,
                         const QString& objectName = {});
  // Closes this page (its route ends).
  void close();
  // Redraws the page from the records: the bottom page is asked when a page that nobody waits
  // for goes. A page that shows nothing of the records ignores it.
  virtual void refreshFromRecords() {}

 private:
  QHBoxLayout* titleRow_;
  QHBoxLayout* actions_;
  QWidget* body_;
  QToolButton* back_;
};

// The short message at the bottom of the window. While it shows, the window leaves it room of its
// own below the page (`room`, a strip of the window's layout), so it covers no control of the
// page, and a click on it presses nothing; only its action button takes clicks.
class MessageBar : public QFrame {
  Q_OBJECT
 public:
  explicit MessageBar(QWidget* parent, QWidget* room = nullptr);
  void show(const QString& text, int ms);
  // With an action button at the right end ("Undo"); pressing it hides the message.
  void show(const QString& text, int ms, const QString& action, std::function<void()> onAction);
  QPushButton* actionButton() const { return action_; }
  QString text() const;
  void place();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // Places the message again once the page has laid out what changed along its bottom.
  void placeLater();

  QLabel* label_;
  QPushButton* action_;
  std::function<void()> onAction_;
  QTimer* timer_;
  QPointer<QWidget> room_;
  bool watching_ = false;
  bool placePending_ = false;
};

class VelmoraApp : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kTitle = QStringLiteral("Velmora by Stavenor");

  // `home` becomes the bottom page.
  explicit VelmoraApp(QWidget* home = nullptr, QWidget* parent = nullptr);
  // The bottom page is made by `makeHome` as a child of the page stack (main makes a HomePage):
  // made in place, it is styled once.
  VelmoraApp(const std::function<QWidget*(QWidget* pages)>& makeHome, QWidget* parent);
  ~VelmoraApp() override;

  PageStack* pages() const { return pages_; }
  MessageBar* messages() const { return bar_; }

  // The root view a widget lives in (walking up its parents), else the last one created.
  static VelmoraApp* of(const QWidget* w);
  static VelmoraApp* current();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  PageStack* pages_;
  MessageBar* bar_;
};

// Shows the short message (4 seconds as a rule) in the window of `context`.
void showMessage(const QWidget* context, const QString& text, int ms = 4000);
void showMessage(const QWidget* context, const QString& text, int ms, const QString& action,
                 std::function<void()> onAction);
// The text of the message shown now, empty when none (for tests).
QString currentMessage(const QWidget* context = nullptr);

// Runs `work` once, on the turn of the loop after the first frame that paints `widget` or
// anything inside it (a widget covered by an opaque child is never painted itself). Should no
// such paint come within `fallbackMs` (a window that is never exposed), it runs then all the
// same: nothing waits for a paint forever. Dropped with `widget`.
void afterFirstFrame(QWidget* widget, std::function<void()> work, int fallbackMs = 1500);

// A rebuild that puts a fresh view in place of `old` keeps the reader where they were: the fresh
// view's scroll area (itself, or its first one) scrolls to the old one's position once its content
// is laid out tall enough.
void carryScroll(QWidget* old, QWidget* fresh);

// The application icon and the backdrop picture, drawn by the program.
// `mark`: only the white mark, for watermarks. Drawn at `dpr` device pixels to the pixel.
QPixmap appIcon(int size, bool mark = false, qreal dpr = 2);
QPixmap backdropPicture(const QSize& size);

// Awaits a dialog opened with open(); returns its result code and deletes it later. A dialog
// destroyed before it finishes counts as rejected.
QCoro::Task<int> runDialog(QDialog* dialog);

// The application's dialogs: a title, a content column, a row of answer buttons, and an answer
// set with choose(). A dialog that is not dismissable ignores Escape and has no close button.
// Every dialog has one look: it covers its window (and no more than the window's screen) with a
// dimmed picture of the window as it is now, and shows its title, content and buttons on a
// rounded card centred on the window; a press on the dimmed part dismisses it. The card follows
// its window: it shrinks with it, and content taller than the room scrolls between the title and
// the buttons, which stay in view. A minimum width or a size given before it opens is taken as
// the card's.
class AppDialog : public QDialog {
  Q_OBJECT
 public:
  AppDialog(const QWidget* context, const QString& objectName, const QString& title,
            bool dismissable);
  QVBoxLayout* content() const { return content_; }
  // The row for the answer buttons, under the scrolled content.
  QHBoxLayout* actions();
  QFrame* card() const { return card_; }
  // Escape and a press beside the card dismiss it (a first-run choice cannot be dismissed).
  bool dismissable() const { return dismissable_; }
  // The content column as wide as this when the window has the room (less when it has not).
  void setContentWidth(int width);
  // A dialog holding typed work: a stray press beside the card or Escape asks `question` first
  // ("Keep editing" is the default answer) while `hasWork` holds. Without `hasWork`, the work is
  // a text input showing other text than it showed when the dialog opened.
  void keepTypedWork(const QString& question, std::function<bool()> hasWork = {});
  bool holdsTypedWork() const;
  // A dismissal as by Escape or a press beside the card: asks first over typed work.
  void dismiss();
  // Asks this dialog's question about its typed work in a dialog over `over` (over this one when
  // null): true when the user chose to discard it.
  QCoro::Task<bool> askDiscard(QWidget* over = nullptr);
  // A question about leaving work behind: closing the window while it shows leaves it showing.
  void setHoldsWindowClose(bool on) { holdsWindowClose_ = on; }
  bool holdsWindowClose() const { return holdsWindowClose_; }
  void reject() override;
  void setVisible(bool visible) override;
  // Closes the dialog with this answer.
  void choose(const QVariant& answer);
  // Opens the dialog and waits: the answer, or an invalid value when it was dismissed.
  QCoro::Task<QVariant> ask();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // The card's place inside `room` (the dialog's own rectangle): centred, as wide and tall as its
  // content or the size asked for, within a margin of the room.
  virtual QRect cardRect(const QRect& room) const;
  // The card's height at a width: title, content and buttons whole.
  int cardHeightFor(int width) const;
  // The width the card asks for: its content's, at least 400, or the one given before opening.
  int wantedWidth() const;
  QSize asked() const { return asked_; }
  void place();

 private:
  QCoro::Task<> discardThenReject();
  // Pictures the window behind again, now or on the next turn of the loop.
  void takeBackdrop();
  void backdropLater();
  void follow(QWidget* behind);

  QVBoxLayout* content_;
  QFrame* card_;
  QWidget* body_;
  QWidget* actionsRow_ = nullptr;
  QPointer<QWidget> over_;
  QPointer<QWidget> behind_;
  QPixmap backdrop_;
  QTimer* backdropTimer_;
  QSize asked_;
  int askedMinWidth_ = 0;
  int contentWidth_ = 0;
  bool shownOnce_ = false;
  QVariant answer_;
  bool dismissable_;
  QString discardQuestion_;
  std::function<bool()> hasWork_;
  QHash<QObject*, QString> typedAtOpening_;
  bool askingDiscard_ = false;
  bool holdsWindowClose_ = false;
};

// The window under `w` and under any dialogs `w` lies in.
QWidget* rootWindow(const QWidget* w);

// The dialogs open over `window`, directly or over one another, the newest first.
QList<QDialog*> dialogsOver(const QWidget* window);

// True while the close of `window` waits on the dialogs open over it: closing a window with
// dialogs open first asks over their typed work as Escape does, then closes them (answering
// "dismissed") and gives the window its own, ordinary close. While a question about leaving work
// behind shows, a close leaves it showing. Handled for every window once a root view exists.
bool closeHeldByDialogs(const QWidget* window);

// The session ends (a logout, a shutdown, a signal): nobody is there to answer a question.
bool sessionEnding();
