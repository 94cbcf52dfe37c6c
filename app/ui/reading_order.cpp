#include "app/ui/reading_order.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>

#include "app/ui/accessibility.h"
#include "app/ui/choice_keys.h"
#include "app/ui/controls.h"

namespace {

// The widgets of `parent` in reading order: sorted by their tops, gathered into rows of widgets
// that share their height, each row read from the left.
QList<QWidget*> readChildren(QWidget* parent) {
  QList<QWidget*> kids;
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden()) kids << w;
  std::stable_sort(kids.begin(), kids.end(), [](QWidget* a, QWidget* b) {
    return a->geometry().top() < b->geometry().top();
  });
  QList<QWidget*> out;
  for (qsizetype i = 0; i < kids.size();) {
    // Beside the row: it starts above the middle of the row's shortest widget (a tall one
    // beside two rows would otherwise join them).
    int middle = kids[i]->geometry().center().y();
    qsizetype end = i + 1;
    while (end < kids.size() && kids[end]->geometry().top() < middle) {
      middle = std::min(middle, kids[end]->geometry().center().y());
      ++end;
    }
    QList<QWidget*> row = kids.mid(i, end - i);
    std::stable_sort(row.begin(), row.end(), [](QWidget* a, QWidget* b) {
      return a->geometry().left() != b->geometry().left()
                 ? a->geometry().left() < b->geometry().left()
                 : a->geometry().top() < b->geometry().top();
    });
    out << row;
    i = end;
  }
  // What is marked to be read last (a line's type and its delete, after the fields that are
  // filled first) follows the rest, in its own order.
  std::stable_partition(out.begin(), out.end(),
                        [](QWidget* w) { return !w->property("readLast").toBool(); });
  return out;
}

bool tabStop(QWidget* w, QWidget* window) {
  return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() &&
         w->isVisibleTo(window);
}

void collect(QWidget* parent, QWidget* window, QList<QWidget*>& out) {
  for (QWidget* w : readChildren(parent)) {
    if (tabStop(w, window)) out << w;
    collect(w, window, out);
  }
}

// A choice of one is one Tab stop: the button with the focus (unless `focused` is false), else
// the chosen one, else the first; the arrow keys move between them (choice_keys.h). A button
// that never takes the focus stays out.
void oneStop(const QList<QAbstractButton*>& group, bool focused = true) {
  QList<QAbstractButton*> stops;
  for (QAbstractButton* b : group)
    if (b->focusPolicy() != Qt::NoFocus || b->property("choiceStop").isValid()) stops << b;
  if (stops.isEmpty()) return;
  QAbstractButton* stop = nullptr;
  for (QAbstractButton* b : stops)
    if (focused && b->hasFocus()) stop = b;
  for (QAbstractButton* b : stops)
    if (!stop && choiceChosen(b)) stop = b;
  if (!stop) stop = stops.first();
  for (QAbstractButton* b : stops) {
    b->setProperty("choiceStop", true);
    b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void oneStopPerGroup(QWidget* window) {
  QSet<QAbstractButton*> seen;
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (seen.contains(b) || !b->isVisible()) continue;
    QList<QAbstractButton*> group = choiceGroupOf(b);
    // Days that move the choice themselves: their chosen one is the stop.
    const bool own = group.isEmpty();
    if (QButtonGroup* g = b->group(); own && g && g->exclusive() && g->checkedButton())
      for (QAbstractButton* m : g->buttons())
        if (m->isVisible()) group << m;
    for (QAbstractButton* m : group) seen.insert(m);
    if (!group.isEmpty()) oneStop(group, !own);
  }
}

// ---- Lists of cards ----

QWidget* listOf(const QWidget* w) {
  for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
    if (p->property("cardList").toBool()) return p;
  return nullptr;
}

// The shown cards of a list in reading order, whether Tab stops at them or not (a card inside a
// card is part of its card).
void collectCards(QWidget* parent, QList<QWidget*>& out) {
  for (QWidget* w : readChildren(parent)) {
    if (!w->isVisible()) continue;
    if (qobject_cast<TapCard*>(w))
      out << w;
    else
      collectCards(w, out);
  }
}

QList<QWidget*> cardsOf(QWidget* list) {
  QList<QWidget*> out;
  collectCards(list, out);
  return out;
}

QWidget* cardOf(QWidget* w, QWidget* list) {
  QWidget* card = nullptr;
  for (QWidget* p = w; p && p != list; p = p->parentWidget())
    if (qobject_cast<TapCard*>(p)) card = p;
  return card;
}

// Only the current card of each list, and what is on it, takes Tab.
void oneStopPerList(QWidget* window) {
  for (QWidget* list : window->findChildren<QWidget*>()) {
    if (!list->property("cardList").toBool() || !list->isVisible()) continue;
    const QList<QWidget*> cards = cardsOf(list);
    if (cards.isEmpty()) continue;
    QWidget* current = nullptr;
    if (QWidget* f = QApplication::focusWidget(); f && list->isAncestorOf(f))
      current = cardOf(f, list);
    for (QWidget* c : cards)
      if (!current && c->property("currentCard").toBool()) current = c;
    if (!current) current = cards.first();
    for (QWidget* c : cards) {
      const bool on = c == current;
      c->setProperty("currentCard", on);
      QList<QWidget*> stops{c};
      stops << c->findChildren<QWidget*>();
      for (QWidget* w : stops) {
        QVariant own = w->property("ownFocusPolicy");
        if (!own.isValid()) {
          if (!(w->focusPolicy() & Qt::TabFocus)) continue;
          own = int(w->focusPolicy());
          w->setProperty("ownFocusPolicy", own);
        }
        w->setFocusPolicy(on ? Qt::FocusPolicy(own.toInt()) : Qt::ClickFocus);
      }
    }
  }
}

// Up, Down, Home and End on a card of a list: the focus moves to another card.
bool moveInList(QWidget* focus, int key) {
  if (!qobject_cast<TapCard*>(focus)) return false;
  QWidget* list = listOf(focus);
  if (!list) return false;
  const QList<QWidget*> cards = cardsOf(list);
  const qsizetype at = cards.indexOf(focus);
  if (at < 0) return false;
  qsizetype to = at;
  switch (key) {
    case Qt::Key_Up:
      to = at - 1;
      break;
    case Qt::Key_Down:
      to = at + 1;
      break;
    case Qt::Key_Home:
      to = 0;
      break;
    case Qt::Key_End:
      to = cards.size() - 1;
      break;
    default:
      return false;
  }
  if (to < 0 || to >= cards.size() || to == at) return true;
  QWidget* next = cards[to];
  focus->setProperty("currentCard", false);
  next->setProperty("currentCard", true);
  next->setFocus(Qt::TabFocusReason);
  for (QWidget* p = next->parentWidget(); p; p = p->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(next, 8, 8);
  return true;
}

// A control that takes Tab itself: a text area that types it, a date or time that moves
// between its parts with it.
bool keepsTab(QWidget* w) {
  if (qobject_cast<QAbstractSpinBox*>(w)) return true;
  if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return !t->tabChangesFocus() && !t->isReadOnly();
  if (auto* t = qobject_cast<QTextEdit*>(w)) return !t->tabChangesFocus() && !t->isReadOnly();
  return false;
}

class ReadingOrder : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    const int key = k->key();
    auto* focus = qobject_cast<QWidget*>(o);
    if (!focus || focus->window()->focusWidget() != focus || QApplication::activePopupWidget())
      return false;
    if (!(k->modifiers() & Qt::ShiftModifier) && moveInList(focus, key)) return true;
    const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    // Plain buttons also move along the chain with the arrow keys.
    const bool arrow =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (!tab && !(arrow && qobject_cast<QAbstractButton*>(focus))) return false;
    QWidget* window = focus->window();
    oneStopPerGroup(window);
    oneStopPerList(window);
    const QList<QWidget*> chain = readingOrder(window);
    for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    if (!tab || chain.size() < 2 || keepsTab(focus)) return false;
    // The focus moves here: Qt's own walk does not always follow the chain just set.
    const qsizetype at = chain.indexOf(focus);
    if (at < 0) return false;
    const bool back = key == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
    QWidget* next = chain[(at + (back ? chain.size() - 1 : 1)) % chain.size()];
    next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    for (QWidget* p = next->parentWidget(); p; p = p->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(next);
    return true;
  }
};

}  // namespace

QList<QWidget*> readingOrder(QWidget* window) {
  QList<QWidget*> out;
  if (window) collect(window, window, out);
  return out;
}

QButtonGroup* choiceOfOne(const QList<QPushButton*>& buttons, const QString& name) {
  QWidget* box = buttons.isEmpty() ? nullptr : buttons.first()->parentWidget();
  if (box && !name.isEmpty()) nameChoiceBox(box, name);
  auto* group = new QButtonGroup(box);
  group->setExclusive(true);
  for (QPushButton* b : buttons) group->addButton(b);
  // The chosen one is the Tab stop from the start, before the first Tab lays out the rest.
  for (QPushButton* b : buttons)
    if (!b->isChecked() &&
        std::any_of(buttons.begin(), buttons.end(), [](QPushButton* c) { return c->isChecked(); }))
      b->setFocusPolicy(Qt::ClickFocus);
  QObject::connect(group, &QButtonGroup::buttonToggled, group, [group](QAbstractButton* b) {
    if (QWidget* w = b->window(); w && w->isVisible()) oneStopPerGroup(w);
  });
  return group;
}

void cardList(QWidget* list) {
  list->setProperty("cardList", true);
  list->setProperty("arrowKeyList", true);  // its cards are reached with the arrow keys
}

void installReadingOrder() {
  static ReadingOrder* filter = nullptr;
  if (filter) return;
  filter = new ReadingOrder(qApp);
  qApp->installEventFilter(filter);
}
