#include "app/ui/keyboard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <limits>

bool isTabStop(const QWidget* w) {
  return w && !w->isWindow() && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
         (w->focusPolicy() & Qt::TabFocus);
}

namespace {

// Where the focus was: enough to find the control again, or one like it in the same place,
// after the control itself was replaced by a rebuild.
struct FocusSpot {
  QWidget* raw = nullptr;  // compared only, never used: it may be half destroyed
  QPointer<QWidget> widget;
  QPointer<QWidget> place;  // the page it is on, else its window
  QByteArray className;
  QString objectName;
  QString name;
  QPoint center;                       // in the place's coordinates
  QList<QPointer<QWidget>> ancestors;  // from its parent up to the place
};

// The page a widget is on (a child of the page stack), else its window.
QWidget* placeOf(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget()) {
    if (p->isWindow()) return p;
    if (qobject_cast<QStackedWidget*>(p->parentWidget()) &&
        p->parentWidget()->objectName() == QLatin1String("pageStack"))
      return p;
  }
  return nullptr;
}

QString nameOf(QWidget* w) {
  if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w))
    return i->text(QAccessible::Name);
  return w->accessibleName();
}

FocusSpot spotOf(QWidget* w) {
  FocusSpot s;
  s.raw = w;
  s.widget = w;
  s.place = placeOf(w);
  s.className = w->metaObject()->className();
  s.objectName = w->objectName();
  s.name = nameOf(w);
  if (s.place) s.center = w->mapTo(s.place, w->rect().center());
  for (QWidget* p = w->parentWidget(); p && p != s.place; p = p->parentWidget()) s.ancestors << p;
  return s;
}

// The control in the spot's place most like the one that was there: the same kind with the same
// name, else the same kind, else any; of those, the one in the innermost of its old containers,
// and the nearest.
QWidget* likeInPlace(const FocusSpot& spot) {
  QWidget* place = spot.place;
  if (!place || !place->isVisible()) return nullptr;
  QWidget* best = nullptr;
  qint64 bestScore = std::numeric_limits<qint64>::max();
  for (QWidget* c : place->findChildren<QWidget*>()) {
    if (!isTabStop(c) || c->window() != place->window()) continue;
    int rank = 2;
    if (c->metaObject()->className() == spot.className && c->objectName() == spot.objectName)
      rank = nameOf(c) == spot.name ? 0 : 1;
    qint64 apart = spot.ancestors.size();
    for (qsizetype i = 0; i < spot.ancestors.size(); ++i)
      if (spot.ancestors[i] && spot.ancestors[i]->isAncestorOf(c)) {
        apart = i;
        break;
      }
    const qint64 distance = (c->mapTo(place, c->rect().center()) - spot.center).manhattanLength();
    const qint64 score = (qint64(rank) * 1'000 + apart) * 1'000'000'000LL + distance;
    if (score < bestScore) {
      bestScore = score;
      best = c;
    }
  }
  return best;
}

bool isField(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

// The dialog's controls in Tab order.
QList<QWidget*> tabStops(QDialog* dialog) {
  QList<QWidget*> out;
  for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
    if (dialog->isAncestorOf(w) && w->isVisibleTo(dialog) && w->isEnabled() && !w->focusProxy() &&
        (w->focusPolicy() & Qt::TabFocus) && !out.contains(w))
      out << w;
  return out;
}

class KeyboardFocus : public QObject {
 public:
  explicit KeyboardFocus(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this, &KeyboardFocus::focusChanged);
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Polish:
        // A scroll area is a pane, not a control: Tab goes through it to what it holds, and
        // scrolls to show that.
        if (auto* area = qobject_cast<QScrollArea*>(o); area && area->accessibleName().isEmpty())
          area->setFocusPolicy(Qt::NoFocus);
        break;
      case QEvent::KeyPress:
        return keyPress(o, static_cast<QKeyEvent*>(e));
      case QEvent::FocusIn:
        if (!restoring_ && static_cast<QFocusEvent*>(e)->reason() == Qt::OtherFocusReason)
          ++chosen_;
        break;
      case QEvent::Show:
        if (auto* d = qobject_cast<QDialog*>(o); d && d->isWindow()) dialogShown(d);
        break;
      case QEvent::Hide:
        if (auto* d = qobject_cast<QDialog*>(o); d && d->isWindow() && !e->spontaneous())
          dialogHidden(d);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Return presses the focused button as Space does (a dialog's Return, in a field, stays its
  // default button's).
  bool keyPress(QObject* o, QKeyEvent* e) {
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return false;
    if (e->modifiers() & ~Qt::KeypadModifier) return false;
    auto* b = qobject_cast<QAbstractButton*>(o);
    if (!b || !b->hasFocus() || !b->isEnabled() || qobject_cast<QCheckBox*>(b) ||
        qobject_cast<QRadioButton*>(b))
      return false;
    if (e->isAutoRepeat()) return true;
    QMenu* menu = nullptr;
    if (auto* tb = qobject_cast<QToolButton*>(b)) menu = tb->menu();
    if (auto* pb = qobject_cast<QPushButton*>(b)) menu = pb->menu();
    if (auto* tb = qobject_cast<QToolButton*>(b); tb && menu)
      tb->showMenu();
    else if (auto* pb = qobject_cast<QPushButton*>(b); pb && menu)
      pb->showMenu();
    else
      b->click();
    return true;
  }

  void focusChanged(QWidget* old, QWidget* now) {
    if (old && old == current_.raw && !restoring_) watchLoss();
    if (!now || now->window()->windowType() == Qt::Popup) return;
    if (!now->isWindow() && now->focusPolicy() != Qt::NoFocus) {
      record(now);
      return;
    }
    // A window activated with no control to give the focus to (what had it went while the
    // window was inactive, behind a dialog): the last opener there, or its like, takes it.
    QPointer<QWidget> holder = now;
    QMetaObject::invokeMethod(
        this,
        [this, holder] {
          if (!holder || QApplication::focusWidget() != holder) return;
          for (const FocusSpot& spot : {lastOpener_, current_})
            if (spot.place && spot.place->window() == holder->window()) {
              moveTo(isTabStop(spot.widget) ? spot.widget.data() : likeInPlace(spot));
              return;
            }
        },
        Qt::QueuedConnection);
  }

  void record(QWidget* w) {
    if (current_.widget) disconnect(current_.widget, &QObject::destroyed, this, nullptr);
    current_ = spotOf(w);
    // A widget deleted with the focus may go without a focus change being told.
    connect(w, &QObject::destroyed, this, [this, w] {
      if (current_.raw == w && !restoring_) watchLoss();
    });
  }

  // The focus left a control: when that control went (a rebuild replaced or hid it) and nothing
  // chose another on purpose, its like in the same place takes the focus.
  void watchLoss() {
    const FocusSpot lost = current_;
    const quint64 chosen = chosen_;
    current_.raw = nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, lost, chosen] {
          if (chosen_ != chosen || (lost.widget && lost.widget->isVisible())) return;
          if (QApplication::activePopupWidget() || otherDialogOpen(lost)) return;
          QWidget* f = QApplication::focusWidget();
          if (f && lost.place && f->window() != lost.place->window()) return;
          moveTo(likeInPlace(lost));
        },
        Qt::QueuedConnection);
  }

  // Another dialog than the spot's own window is open: the focus is that dialog's.
  static bool otherDialogOpen(const FocusSpot& spot) {
    const QWidget* own = spot.place ? spot.place->window() : nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != own && w->isVisible() && qobject_cast<QDialog*>(w)) return true;
    return false;
  }

  void moveTo(QWidget* w) {
    if (!w || w->hasFocus()) return;
    restoring_ = true;
    w->setFocus(Qt::OtherFocusReason);
    restoring_ = false;
    record(w);
  }

  void dialogShown(QDialog* d) {
    if (!openers_.contains(d)) {
      FocusSpot opener = current_;
      if (!opener.widget || !opener.widget->isVisible() || opener.widget->window() == d)
        opener = lastOpener_;
      openers_.insert(d, opener);
      connect(d, &QObject::destroyed, this, [this, d] { openers_.remove(d); });
    }
    const QList<QWidget*> stops = tabStops(d);
    // Return answers with the filled button unless the dialog named its default.
    QPushButton* byDefault = nullptr;
    QPushButton* filled = nullptr;
    for (QWidget* w : stops)
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        if (b->isDefault()) byDefault = b;
        if (b->property("kind").toString() == QLatin1String("filled")) filled = b;
      }
    if (!byDefault && filled) {
      filled->setDefault(true);
      byDefault = filled;
    }
    QWidget* fw = d->focusWidget();
    if (fw && fw != d && stops.contains(fw)) return;  // the dialog chose its own
    QWidget* first = nullptr;
    for (QWidget* w : stops)
      if (isField(w)) {
        first = w;
        break;
      }
    if (!first) first = byDefault;
    if (!first && !stops.isEmpty()) first = stops.first();
    if (first) {
      restoring_ = true;
      first->setFocus(Qt::ActiveWindowFocusReason);
      restoring_ = false;
    }
  }

  void dialogHidden(QDialog* d) {
    const FocusSpot opener = openers_.take(d);
    lastOpener_ = opener;
    const quint64 chosen = chosen_;
    // Twice through the loop: what answered the dialog runs first (it may rebuild the page or
    // put the focus somewhere on purpose).
    QMetaObject::invokeMethod(
        this,
        [this, opener, chosen] {
          QMetaObject::invokeMethod(
              this,
              [this, opener, chosen] {
                if (chosen_ != chosen) return;
                if (QApplication::activePopupWidget() || otherDialogOpen(opener)) return;
                if (isTabStop(opener.widget))
                  moveTo(opener.widget);
                else
                  moveTo(likeInPlace(opener));
              },
              Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }

  FocusSpot current_;
  FocusSpot lastOpener_;
  QHash<QObject*, FocusSpot> openers_;
  quint64 chosen_ = 0;  // focus put somewhere by the program's own code
  bool restoring_ = false;
};

}  // namespace

void installKeyboardFocus() {
  static QPointer<KeyboardFocus> installed;
  if (installed || !qApp) return;
  installed = new KeyboardFocus(qApp);
  qApp->installEventFilter(installed);
}
