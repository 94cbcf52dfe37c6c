#include "app/ui/choice_keys.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <algorithm>

#include "app/ui/keyboard.h"

namespace {

void showInScroll(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w, 8, 8);
}

// Shows now what is about to be shown, from the outermost.
void showNow(QWidget* w) {
  QList<QWidget*> chain;
  for (QWidget* p = w; p && !p->isVisible(); p = p->parentWidget()) chain.prepend(p);
  for (QWidget* p : chain) p->show();
}

void announceChosen(QWidget* w) {
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(w, changed);
  QAccessible::updateAccessibility(&event);
}

// Presses a choice's button; the focus follows it to its like when the screen is rebuilt (the
// button in the same place with the same name).
void choose(QAbstractButton* target) {
  QPointer<QAbstractButton> was = target;
  QPointer<QWidget> place = placeOf(target);
  const QString objectName = target->objectName();
  const QString name = nameOf(target);
  const QString text = target->text();
  chooseKeepingFocus(
      [was] {
        if (was) was->click();
      },
      [was, place, objectName, name, text]() -> QWidget* {
        if (shownOrShowing(was)) return was;
        if (!place) return nullptr;
        QAbstractButton* best = nullptr;
        for (auto* c : place->findChildren<QAbstractButton*>(objectName)) {
          if (!shownOrShowing(c) || c->text() != text) continue;
          if (nameOf(c) == name) return c;
          if (!best) best = c;
        }
        return best;
      });
}

// The default button of the dialog a choice is in, shown and enabled; null when there is none.
QPushButton* defaultAnswer(QAbstractButton* b, const QList<QAbstractButton*>& group) {
  auto* dialog = qobject_cast<QDialog*>(b->window());
  if (!dialog) return nullptr;
  for (auto* p : dialog->findChildren<QPushButton*>())
    if (p->isDefault() && p->isVisible() && p->isEnabled() && !group.contains(p)) return p;
  return nullptr;
}

class ChoiceKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->modifiers() & ~Qt::KeypadModifier) return false;
    const int key = k->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!press && key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up &&
        key != Qt::Key_Down && key != Qt::Key_Home && key != Qt::Key_End)
      return false;
    auto* b = qobject_cast<QAbstractButton*>(o);
    if (!b || !b->hasFocus() || QApplication::activePopupWidget()) return false;
    const QList<QAbstractButton*> group = choiceGroupOf(b);
    if (group.isEmpty()) return false;
    if (press) {
      if (k->isAutoRepeat()) return true;
      // In a dialog, Return answers it with its default button, with the choice as it stands
      // (the focused one, when none was chosen yet).
      if (QPointer<QPushButton> answer = key != Qt::Key_Space ? defaultAnswer(b, group) : nullptr) {
        if (!choiceChosen(b)) b->click();
        if (answer && answer->isVisible() && answer->isEnabled()) answer->click();
        return true;
      }
      // Choosing may rebuild the screen: the focus stays on the choice.
      choose(b);
      return true;
    }
    const qsizetype n = group.size();
    const qsizetype at = group.indexOf(b);
    qsizetype to = at;
    switch (key) {
      case Qt::Key_Left:
      case Qt::Key_Up:
        to = (at + n - 1) % n;
        break;
      case Qt::Key_Right:
      case Qt::Key_Down:
        to = (at + 1) % n;
        break;
      case Qt::Key_Home:
        to = 0;
        break;
      default:
        to = n - 1;
        break;
    }
    if (k->isAutoRepeat() && ((key == Qt::Key_Right || key == Qt::Key_Down) ? to < at : to > at))
      return true;  // a held key stops at the end instead of going round
    QAbstractButton* target = group[to];
    if (target == b) return true;
    if (std::none_of(group.begin(), group.end(), choiceChosen)) {
      target->setFocus(key == Qt::Key_Left || key == Qt::Key_Up ? Qt::BacktabFocusReason
                                                                : Qt::TabFocusReason);
      showInScroll(target);
      return true;
    }
    choose(target);
    return true;
  }
};

}  // namespace

bool choiceChosen(const QAbstractButton* b) {
  return b->isCheckable() ? b->isChecked() : b->property("selected").toBool();
}

QList<QAbstractButton*> choiceGroupOf(QAbstractButton* b) {
  if (b->property("navTab").toBool() || b->property("ownArrowKeys").toBool()) return {};
  QList<QAbstractButton*> all;
  if (QButtonGroup* g = b->group(); g && g->exclusive()) {
    all = g->buttons();
  } else if (const QVariant key = b->property("choiceGroup"); key.isValid() && b->parentWidget()) {
    for (auto* s : b->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
      if (s->property("choiceGroup") == key) all << s;
  } else if (b->autoExclusive() && b->isCheckable() && b->parentWidget()) {
    for (auto* s : b->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
      if (s->autoExclusive() && s->isCheckable()) all << s;
  }
  QList<QAbstractButton*> shown;
  for (QAbstractButton* s : all)
    if (s->isVisible() && s->isEnabled()) shown << s;
  if (shown.size() < 2 || !shown.contains(b)) return {};
  QWidget* window = b->window();
  std::stable_sort(shown.begin(), shown.end(), [window](QAbstractButton* x, QAbstractButton* y) {
    const QRect a(x->mapTo(window, QPoint()), x->size());
    const QRect c(y->mapTo(window, QPoint()), y->size());
    // On one row when each starts above the other's middle.
    if (a.top() < c.center().y() && c.top() < a.center().y()) return a.left() < c.left();
    return a.top() < c.top();
  });
  return shown;
}

bool shownOrShowing(const QWidget* w) {
  if (!w || !w->window()->isVisible()) return false;
  for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
    if (p->testAttribute(Qt::WA_WState_Hidden) && p->testAttribute(Qt::WA_WState_ExplicitShowHide))
      return false;
  return true;
}

void chooseKeepingFocus(const std::function<void()>& change,
                        const std::function<QWidget*()>& find) {
  // Hidden while it has the focus, a control hands it to the next in the chain ("Back" at the
  // top of a page), and a screen reader would read that one out.
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  change();
  auto settle = [find] {
    QWidget* w = find();
    if (!shownOrShowing(w)) return false;
    // Shown now rather than on the next turn, when a stand-in would already have the focus.
    showNow(w);
    if (!w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
    showInScroll(w);
    announceChosen(w);
    return true;
  };
  if (settle()) return;
  // The screen is redrawn on the next turn of the loop.
  QMetaObject::invokeMethod(qApp, settle, Qt::QueuedConnection);
}

void installChoiceKeys() {
  static QPointer<ChoiceKeys> installed;
  if (installed || !qApp) return;
  installed = new ChoiceKeys(qApp);
  qApp->installEventFilter(installed);
}
