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
#include <QTimer>
#include <QToolButton>
#include <limits>
#include <memory>
#include <optional>

#include "app/ui/controls.h"
#include "app/ui/reading_order.h"

bool isTabStop(const QWidget* w) {
  return w && !w->isWindow() && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
         (w->focusPolicy() & Qt::TabFocus);
}

namespace {

// What a button is called, every way it is told: its name and, on a row, what it is after the
// row's name ("Concern 2: Remove"), its text and its tooltip.
QStringList buttonNames(const QWidget* w) {
  QStringList out;
  const QString name = w->accessibleName().trimmed();
  out << name;
  if (const qsizetype colon = name.lastIndexOf(QLatin1String(": ")); colon >= 0)
    out << name.mid(colon + 2);
  out << w->property("rowBase").toString().trimmed();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) out << b->text().remove(u'&').trimmed();
  out << w->toolTip().trimmed();
  return out;
}

// One of `names` begins with one of the words `verbs` ("Add" in "Add part", not in "Address").
bool namedFor(const QStringList& names, std::initializer_list<const char*> verbs) {
  for (const QString& name : names)
    for (const char* verb : verbs) {
      const QLatin1String v(verb);
      if (name.startsWith(v, Qt::CaseInsensitive) &&
          (name.size() == v.size() || !name.at(v.size()).isLetterOrNumber()))
        return true;
    }
  return false;
}

bool removesByName(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) &&
         namedFor(buttonNames(w), {"Remove", "Delete", "Restore", "Discard", "Cancel invite"});
}

}  // namespace

bool isHarmful(const QWidget* w) {
  if (!w) return false;
  const QVariant marked = w->property("harmful");
  if (marked.isValid()) return marked.toBool();
  return removesByName(w);
}

bool isAdding(const QWidget* w) {
  if (!w) return false;
  if (w->property("adds").toBool()) return true;
  if (!qobject_cast<const QAbstractButton*>(w) && !w->inherits("TapCard")) return false;
  return w->objectName().startsWith(QLatin1String("add"), Qt::CaseInsensitive) ||
         namedFor(buttonNames(w), {"Add"});
}

bool changesOnKey(const QWidget* w) {
  if (!w) return false;
  if (auto* c = qobject_cast<const QComboBox*>(w)) return !c->isEditable();
  auto* b = qobject_cast<const QAbstractButton*>(w);
  if (!b) return false;
  if (b->property("chip").toBool()) return true;
  return namedFor(buttonNames(w), {"Assign", "Start with"});
}

bool acts(const QWidget* w) {
  return w && (w->property("acts").toBool() || isHarmful(w) || removesByName(w) || isAdding(w) ||
               changesOnKey(w));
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
  QVariant record;  // the job a card shows ("ticketId"): its card is its like wherever it moved
  QPoint center;                       // in the place's coordinates
  QList<QPointer<QWidget>> ancestors;  // from its parent up to the place
  // The control itself, then each of its ancestors, as they stood in their parents (a scroll
  // since does not move them there).
  QList<QRect> rects;
  bool removes = false;  // its press removes what it stands on
  // It was a card of a lazy list, which drops the cards scrolled far out of view: the focus that
  // went with one is given back without moving the view the user scrolled to.
  bool inLazyList = false;
  // Qt handed it the focus as the control that had it was hidden (the next in the chain): no
  // place of the user's, and a loss of it is the first loss's to settle.
  bool handedOn = false;
};

FocusSpot spotOf(QWidget* w) {
  FocusSpot s;
  s.raw = w;
  s.widget = w;
  s.place = placeOf(w);
  s.className = w->metaObject()->className();
  s.objectName = w->objectName();
  s.name = nameOf(w);
  s.record = w->property("ticketId");
  s.removes = removesByName(w);
  if (!s.place) return s;
  s.center = w->mapTo(s.place, w->rect().center());
  if (w != s.place) s.rects << w->geometry();
  for (QWidget* p = w->parentWidget(); p && p != s.place; p = p->parentWidget()) {
    s.ancestors << p;
    s.rects << p->geometry();
    if (p->inherits("LazyGrid")) s.inLazyList = true;
  }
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
    if (!isTabStop(c) || c->window() != place->window() || acts(c)) continue;
    int rank = 3;
    if (spot.record.isValid() && c->property("ticketId") == spot.record)
      rank = 0;
    else if (c->metaObject()->className() == spot.className && c->objectName() == spot.objectName)
      rank = nameOf(c) == spot.name ? 1 : 2;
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

// The control of the spot itself, or one made in its place by a rebuild: the same kind, object
// name and accessible name in the same place; null when there is none now.
QWidget* sameInPlace(const FocusSpot& spot) {
  if (isHarmful(spot.widget)) return nullptr;
  if (isTabStop(spot.widget)) return spot.widget;
  QWidget* place = spot.place;
  if (!place || !place->isVisible() || spot.objectName.isEmpty()) return nullptr;
  for (QWidget* c : place->findChildren<QWidget*>(spot.objectName))
    if (isTabStop(c) && c->window() == place->window() &&
        c->metaObject()->className() == spot.className && nameOf(c) == spot.name)
      return c;
  return nullptr;
}

bool isField(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

// A field a word is typed into (a drop-down is no such field: a letter picks an entry of it).
bool isTextField(const QWidget* w) { return isField(w) && !qobject_cast<const QComboBox*>(w); }

// The dialog's controls in Tab order.
QList<QWidget*> tabStops(QDialog* dialog) {
  QList<QWidget*> out;
  for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
    if (dialog->isAncestorOf(w) && w->isVisibleTo(dialog) && w->isEnabled() && !w->focusProxy() &&
        (w->focusPolicy() & Qt::TabFocus) && !out.contains(w))
      out << w;
  return out;
}

// Scrolls every scroll area round `w` to show it; again once a control just added is laid out.
void bringIntoView(QWidget* w) {
  const auto show = [](QWidget* w) {
    if (w->visibleRegion().boundingRect() == w->rect()) return;  // in view: nothing moves
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(p);
          scroll && scroll->widget() && scroll->widget()->isAncestorOf(w))
        scroll->ensureWidgetVisible(w, 8, 8);
  };
  show(w);
  QPointer<QWidget> later = w;
  QTimer::singleShot(0, w, [later, show] {
    if (later && later->hasFocus()) show(later);
    QTimer::singleShot(60, later, [later, show] {
      if (later && later->hasFocus()) show(later);
    });
  });
}

// The first control of `area` in reading order that a keyboard user starts at: its first field
// when `fieldFirst`, else its first control; never one that acts, unless `orActing` and there is
// nothing else (still never a harmful one).
QWidget* firstIn(QWidget* area, bool fieldFirst, bool orActing = false) {
  if (!area || !area->isVisible()) return nullptr;
  QList<QWidget*> stops, acting;
  for (QWidget* w : readingOrder(area->window()))
    if ((w == area || area->isAncestorOf(w)) && isTabStop(w) && !isHarmful(w))
      (acts(w) ? acting : stops) << w;
  if (fieldFirst)
    for (QWidget* w : stops)
      if (isTextField(w)) return w;
  for (QWidget* w : stops)
    if (w->objectName() != QLatin1String("back")) return w;
  if (!stops.isEmpty()) return stops.first();
  return orActing ? acting.value(0) : nullptr;
}

// Where the focus goes when the control it was on removed what it stood on (a row, a line, a
// photo): the first field, else the first control, of the row that took the removed one's place
// or of the one before it; when none is left, the list's Add button, where a second press only
// adds an empty row. Null when it cannot tell the row or the list.
QWidget* afterRemoval(const FocusSpot& lost) {
  QWidget* place = lost.place;
  if (!place || !place->isVisible() || lost.rects.size() != lost.ancestors.size() + 1)
    return nullptr;
  // The control, then its containers: the outermost of them gone or hidden is the row removed,
  // the container around it the list.
  QList<QWidget*> chain{lost.widget.data()};
  for (const QPointer<QWidget>& p : lost.ancestors) chain << p.data();
  qsizetype row = -1;
  for (qsizetype i = 0; i < chain.size(); ++i)
    if (!chain[i] || !chain[i]->isVisible()) row = i;
  if (row < 0) return nullptr;
  QWidget* list = row + 1 < chain.size() ? chain[row + 1] : place;
  if (!list || !list->isVisible()) return nullptr;
  // Where the removed row stood, in the place as the list stands now.
  const QRect was(list->mapTo(place, lost.rects[row].topLeft()), lost.rects[row].size());
  const auto apart = [place, was](QWidget* w) {
    const QPoint at = w->mapTo(place, QPoint());
    return qint64(qAbs(at.y() - was.y())) + qAbs(at.x() - was.x());
  };
  QList<QWidget*> rows;
  for (QObject* o : list->children())
    if (auto* r = qobject_cast<QWidget*>(o); r && !r->isWindow() && r->isVisible()) rows << r;
  std::stable_sort(rows.begin(), rows.end(),
                   [&](QWidget* a, QWidget* b) { return apart(a) < apart(b); });
  for (QWidget* r : rows)
    if (QWidget* first = firstIn(r, true)) return first;
  // The list is empty: its Add, the nearest one in the list or a little further out.
  QWidget* add = nullptr;
  QWidget* around = list;
  for (int up = 0; up < 3 && around && !add; ++up, around = around->parentWidget()) {
    for (QWidget* c : around->findChildren<QWidget*>())
      if (isTabStop(c) && c->window() == place->window() && isAdding(c) && !isHarmful(c) &&
          (!add || apart(c) < apart(add)))
        add = c;
    if (around == place) break;
  }
  return add;
}

// The page shown on top of the stack of the window `w` is in, else null.
QWidget* topPageOf(QWidget* w) {
  if (!w) return nullptr;
  for (auto* stack : w->window()->findChildren<QStackedWidget*>(QStringLiteral("pageStack")))
    if (stack->count()) return stack->widget(stack->count() - 1);
  return nullptr;
}

// Where the caret of a text field given the focus goes: at the end of its words, nothing
// selected (a key adds to them); or, on a field just added, over its whole prefilled text (a
// default such as "New job": typing replaces it); or left as it is.
enum class Caret { End, Select, Keep };

void placeCaret(QWidget* w, Caret caret) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (caret == Caret::Select && !e->text().isEmpty()) {
      e->selectAll();
    } else {
      e->deselect();
      e->end(false);
    }
  } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
    if (caret == Caret::Select && !t->document()->isEmpty())
      t->selectAll();
    else
      t->moveCursor(QTextCursor::End);
  } else if (auto* t = qobject_cast<QTextEdit*>(w); t && !t->isReadOnly()) {
    if (caret == Caret::Select && !t->document()->isEmpty())
      t->selectAll();
    else
      t->moveCursor(QTextCursor::End);
  }
}

// An Add pressed, and what its place held then.
struct AddWatch {
  QPointer<QAbstractButton> button;
  QPointer<QWidget> place;  // its page, else its window
  QSet<QString> had;        // the identities of the controls there
  quint64 moved = 0;        // the user's own moves of the focus until it was pressed
  quint64 chosen = 0;       // the focus placed by the program's own code until then
};

class KeyboardFocus;
QPointer<KeyboardFocus> g_focus;
bool g_arrowKey = false;

class KeyboardFocus : public QObject {
 public:
  explicit KeyboardFocus(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this, &KeyboardFocus::focusChanged);
  }

  // The focus put on `w` (null: about to be) by the program on purpose: what waits to move it
  // stands down.
  void choose(QWidget* w) {
    if (w) moveTo(w, true);
    ++chosen_;
  }

  void pageShown(QWidget* page) {
    FocusSpot opener = current_;
    if (!opener.widget || opener.place == page) opener = FocusSpot();
    pageOpeners_.insert(page, opener);
    connect(page, &QObject::destroyed, this, [this, page] { pageOpeners_.remove(page); });
    QPointer<QWidget> p = page;
    const quint64 stirred = stirred_;
    // After the page's own first steps (and the stack's own pick, the first control in its chain:
    // the Back button): a page that put the focus on one of its other controls keeps it.
    QMetaObject::invokeMethod(
        this,
        [this, p, stirred] {
          QMetaObject::invokeMethod(
              this,
              [this, p, stirred] {
                if (!p || stirred_ != stirred || QApplication::activePopupWidget()) return;
                if (otherDialogOver(p->window())) return;
                QWidget* f = QApplication::focusWidget();
                if (f && p->isAncestorOf(f) && f->objectName() != QLatin1String("back") && !acts(f))
                  return;
                // A page opens at its top: its first control is in view.
                if (QWidget* first = firstIn(p, true); first && first->objectName() != "back")
                  moveTo(first, true, false);
                else  // its controls come with a later step of its own
                  QTimer::singleShot(150, p, [this, p, stirred = stirred_] {
                    QWidget* f = QApplication::focusWidget();
                    if (stirred_ != stirred || QApplication::activePopupWidget() ||
                        otherDialogOver(p->window()) ||
                        (f && p->isAncestorOf(f) && f->objectName() != QLatin1String("back")))
                      return;
                    moveTo(firstIn(p, true), true);
                  });
              },
              Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }

  void pageGone(QWidget* page, QWidget* nowOnTop) {
    const FocusSpot opener = pageOpeners_.take(page);
    QPointer<QWidget> top = nowOnTop;
    const quint64 chosen = chosen_;
    // Twice through the loop: the page below may rebuild as the other goes.
    QMetaObject::invokeMethod(
        this,
        [this, opener, top, chosen] {
          QMetaObject::invokeMethod(
              this,
              [this, opener, top, chosen] {
                if (chosen_ != chosen || QApplication::activePopupWidget()) return;
                if (!top || otherDialogOver(top->window())) return;
                QWidget* back = isTabStop(opener.widget) ? opener.widget.data() : nullptr;
                if (!back && opener.place == top) back = likeInPlace(opener);
                if (!back) return landIn(top, true);
                moveTo(back, true);
                intended_ = current_;
              },
              Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Polish:
        if (auto* b = qobject_cast<QAbstractButton*>(o); b && !b->property("addWatched").toBool()) {
          b->setProperty("addWatched", true);
          connect(b, &QAbstractButton::pressed, this, [this, b] { addPressed(b); });
          connect(b, &QAbstractButton::clicked, this, [this, b] { addClicked(b); });
        }
        // A scroll area is a pane, not a control: Tab goes through it to what it holds, and
        // scrolls to show that.
        if (auto* area = qobject_cast<QScrollArea*>(o); area && area->accessibleName().isEmpty())
          area->setFocusPolicy(Qt::NoFocus);
        break;
      case QEvent::MouseButtonPress:
        noteUserMoving();
        break;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) noteUserMoving();
        if (!g_arrowKey && key >= Qt::Key_Left && key <= Qt::Key_Down) {
          g_arrowKey = true;
          QMetaObject::invokeMethod(
              this, [] { g_arrowKey = false; }, Qt::QueuedConnection);
        }
        return keyPress(o, static_cast<QKeyEvent*>(e));
      }
      case QEvent::ShortcutOverride:
        // Ctrl+F is the page's, even from a field that would take it as a key of its own.
        if (static_cast<QKeyEvent*>(e)->matches(QKeySequence::Find) && searchField(o)) {
          e->accept();
          return true;
        }
        break;
      case QEvent::FocusIn:
        switch (static_cast<QFocusEvent*>(e)->reason()) {
          case Qt::OtherFocusReason:
            if (!restoring_) ++chosen_;
            break;
          case Qt::TabFocusReason:
          case Qt::BacktabFocusReason:
          case Qt::MouseFocusReason:
          case Qt::ShortcutFocusReason:
            if (!restoring_) ++stirred_;
            break;
          default:
            break;
        }
        break;
      case QEvent::Show:
        if (auto* d = qobject_cast<QDialog*>(o); d && d->isWindow()) {
          ++stirred_;
          dialogShown(d);
        }
        break;
      case QEvent::WindowActivate:
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) windowActivated(w);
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
    if (e->matches(QKeySequence::Find)) {
      QLineEdit* search = searchField(o);
      if (!search) return false;
      if (!e->isAutoRepeat()) {
        choose(search);
        search->selectAll();
      }
      return true;
    }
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

  // The search field of the page or dialog the key went to: a shown field named "Search...".
  static QLineEdit* searchField(QObject* o) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || QApplication::activePopupWidget()) return nullptr;
    QWidget* area = w->window();
    if (!qobject_cast<QDialog*>(area))
      if (QWidget* page = topPageOf(area)) area = page;
    for (QWidget* c : readingOrder(w->window())) {
      auto* field = qobject_cast<QLineEdit*>(c);
      if (field && area->isAncestorOf(field) && isTabStop(field) &&
          (field->accessibleName().startsWith(QLatin1String("Search")) ||
           field->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive)))
        return field;
    }
    return nullptr;
  }

  void focusChanged(QWidget* old, QWidget* now) {
    if (old && old == current_.raw && !restoring_) watchLoss();
    if (!now || now->window()->windowType() == Qt::Popup) return;
    if (!now->isWindow() && now->focusPolicy() != Qt::NoFocus) {
      record(now);
      current_.handedOn = old && !old->isVisible() && !restoring_ && !userMoving_;
      // The user moved the focus away from the control given back to them.
      if (!restoring_ && userMoving_) intended_ = FocusSpot();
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
              if (QWidget* w = isTabStop(spot.widget) ? spot.widget.data() : likeInPlace(spot)) {
                moveTo(w);
                return;
              }
              break;
            }
          // Nothing of it left (the first-run steps' dialogs had no opener there): the first
          // control of what the window shows, so the focus is on something named.
          if (!qobject_cast<QDialog*>(holder->window())) moveTo(firstIn(holder, true, true));
        },
        Qt::QueuedConnection);
  }

  void noteUserMoving() {
    ++userMoved_;
    ++stirred_;
    if (userMoving_) return;
    userMoving_ = true;
    QMetaObject::invokeMethod(
        this, [this] { userMoving_ = false; }, Qt::QueuedConnection);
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
    // Twice through the loop: the controls a rebuild adds are shown by their layouts on the
    // next turn, and the like of the lost one is among them.
    QMetaObject::invokeMethod(
        this,
        [this, lost, chosen] {
          QMetaObject::invokeMethod(
              this,
              [this, lost, chosen] {
                if (chosen_ != chosen || (lost.widget && lost.widget->isVisible())) return;
                if (lost.handedOn) return;
                if (QApplication::activePopupWidget() || otherDialogOpen(lost)) return;
                QWidget* f = QApplication::focusWidget();
                if (f && lost.place && f->window() != lost.place->window()) return;
                // A row removed by its own button: the row that took its place, never the next
                // row's remove. Its rows may be laid out a step later: looked for again then.
                if (lost.removes)
                  if (QWidget* next = afterRemoval(lost)) {
                    moveTo(next);
                    intended_ = current_;
                    if (!isAdding(next)) return;
                    QPointer<QWidget> standIn = next;
                    for (int ms : {150, 400})
                      QTimer::singleShot(ms, this, [this, lost, standIn] {
                        if (!standIn || QApplication::focusWidget() != standIn) return;
                        if (QWidget* row = afterRemoval(lost); row && !isAdding(row)) {
                          moveTo(row);
                          intended_ = current_;
                        }
                      });
                    return;
                  }
                // The control last chosen on purpose comes first: a rebuild that replaced it and
                // then the stand-in too must not leave the focus further and further away.
                const FocusSpot meant = intended_;
                QWidget* like = meant.place == lost.place ? sameInPlace(meant) : nullptr;
                if (!like) like = likeInPlace(lost);
                if (!like && lost.place) return landIn(lost.place, false);
                moveTo(like, false, !lost.inLazyList);
                if (!like || like == sameInPlace(meant)) return;
                // It may come back with a later step of the rebuild (a list laid out after the
                // next paint): the stand-in then hands the focus on, unless it was moved since.
                QPointer<QWidget> standIn = like;
                for (int ms : {150, 400})
                  QTimer::singleShot(ms, this, [this, meant, standIn, lazy = lost.inLazyList] {
                    if (!standIn || QApplication::focusWidget() != standIn) return;
                    if (QWidget* same = sameInPlace(meant); same && same != standIn)
                      moveTo(same, false, !lazy);
                  });
              },
              Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }

  // The first harmless control of `area`. When it has none yet (its controls come with a later
  // step of a rebuild), once they are there; only when none comes, its first control that acts,
  // so the focus is on something named.
  void landIn(QWidget* area, bool activate) {
    if (QWidget* w = firstIn(area, true)) return moveTo(w, activate);
    QPointer<QWidget> later = area;
    const quint64 chosen = chosen_;
    // A dialog opened (and maybe closed again) or the user chose a control meanwhile: the focus
    // is where they or the dialog put it.
    const quint64 stirred = stirred_;
    QTimer::singleShot(150, this, [this, later, activate, chosen, stirred] {
      if (!later || chosen_ != chosen || stirred_ != stirred || QApplication::activePopupWidget() ||
          otherDialogOver(later->window()))
        return;
      QWidget* f = QApplication::focusWidget();
      if (f && later->isAncestorOf(f) && isTabStop(f) && !acts(f)) return;
      moveTo(firstIn(later, true, true), activate);
    });
  }

  // The dialog that blocks `window` (a dialog open over it, or over the window it belongs to),
  // else null.
  static QWidget* blockingModal(const QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !window) return nullptr;
    for (const QWidget* w = window; w; w = w->parentWidget())
      if (w == modal) return nullptr;
    return modal;
  }

  // A window under a dialog became the active one (the window manager's doing as a dialog over
  // it closed and another opened, or a late activation of the program's): the keys would go to a
  // window that drops them. The dialog on top takes them back.
  void windowActivated(QWidget* window) {
    if (!blockingModal(window)) return;
    QMetaObject::invokeMethod(
        this,
        [window = QPointer<QWidget>(window)] {
          QWidget* modal = blockingModal(window);
          if (!window || !modal || QApplication::activeWindow() == modal) return;
          modal->raise();
          modal->activateWindow();
        },
        Qt::QueuedConnection);
  }

  // Another dialog than the spot's own window is open: the focus is that dialog's.
  static bool otherDialogOpen(const FocusSpot& spot) {
    return otherDialogOver(spot.place ? spot.place->window() : nullptr);
  }
  static bool otherDialogOver(const QWidget* own) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != own && w->isVisible() && qobject_cast<QDialog*>(w)) return true;
    return false;
  }

  // `activate`: the window the focus goes to becomes the one the keys go to (a window manager
  // may have activated another as a dialog over it closed).
  // `caret`: where the caret of a text field goes (Caret::Select only for what was just added).
  void moveTo(QWidget* w, bool activate = false, bool scroll = true, Caret caret = Caret::End) {
    if (!w) return;
    // Never a window a dialog over it blocks: the keys sent there would go nowhere.
    if (activate && w->window()->isVisible() && QApplication::activeWindow() != w->window() &&
        !blockingModal(w->window()))
      w->window()->activateWindow();
    if (w->hasFocus()) {
      // Qt's own stand-in (the next control, when the focused one was hidden) selects a field's
      // whole text: a key would replace it.
      if (caret != Caret::Keep) placeCaret(w, caret);
      return;
    }
    restoring_ = true;
    w->setFocus(Qt::OtherFocusReason);
    restoring_ = false;
    if (caret != Caret::Keep) placeCaret(w, caret);
    record(w);
    if (scroll) bringIntoView(w);
  }

  // ---- After an Add: what it added takes the focus ----

  // An Add pressed: what is there now, to tell what it adds.
  void addPressed(QAbstractButton* b) {
    if (!isAdding(b) || isHarmful(b)) return;
    AddWatch w;
    w.button = b;
    w.place = placeOf(b);
    if (!w.place) return;
    for (QWidget* c : w.place->findChildren<QWidget*>())
      if (c->focusPolicy() & Qt::TabFocus) {
        const auto [key, name] = identity(c);
        if (!key.isEmpty()) w.had.insert(key);
        w.had.insert(name);
      }
    pressedAdd_ = w;
  }

  // The Add did its work (a rebuild, a dialog that asks first): once what it added is laid out,
  // the focus goes into it.
  void addClicked(QAbstractButton* b) {
    if (!pressedAdd_ || pressedAdd_->button != b) return;
    AddWatch w = *pressedAdd_;
    pressedAdd_.reset();
    w.moved = userMoved_;
    w.chosen = chosen_;
    QMetaObject::invokeMethod(
        this,
        [this, w] {
          QMetaObject::invokeMethod(
              this, [this, w] { seekAdded(w, 15); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }

  void seekAdded(AddWatch w, int left) {
    // The user moved on, or the screen put the focus into what it added itself.
    if (!w.place || userMoved_ != w.moved || chosen_ != w.chosen) return;
    if (otherDialogOver(w.place->window())) {
      // The Add asked first: what it adds comes once the dialog closes.
      pendingAdd_ = w;
      return;
    }
    if (!w.place->isVisible() || QApplication::activePopupWidget()) return;
    if (QWidget* found = added(w)) {
      moveTo(found, true, true, Caret::Select);
      intended_ = current_;
      ++chosen_;
      return;
    }
    if (left > 0) QTimer::singleShot(40, this, [this, w, left] { seekAdded(w, left - 1); });
  }

  // The first text field (else the first control that acts on nothing) that was not there when
  // the Add was pressed, in reading order.
  QWidget* added(const AddWatch& w) const {
    QWidget* control = nullptr;
    for (QWidget* c : readingOrder(w.place->window())) {
      if ((c != w.place && !w.place->isAncestorOf(c)) || !isTabStop(c) || isHarmful(c)) continue;
      // Neither its field's key nor its name was there: a list rebuilt whole keeps its rows'
      // keys or their names ("Concern 1" stays "Concern 1"), never both for what is new.
      const auto [key, name] = identity(c);
      if ((!key.isEmpty() && w.had.contains(key)) || w.had.contains(name)) continue;
      if (isTextField(c)) return c;
      if (!control && !acts(c)) control = c;
    }
    return control;
  }

  // What tells a control from the others across a rebuild: the identity key of the field it is
  // the input of (empty when none), and its kind with its name.
  static std::pair<QString, QString> identity(QWidget* c) {
    QString key;
    for (QWidget* p = c->parentWidget(); p && p != c->window(); p = p->parentWidget()) {
      if (auto* f = qobject_cast<Field*>(p))
        key = f->key();
      else if (auto* n = qobject_cast<NumField*>(p))
        key = n->key();
      else
        continue;
      break;
    }
    return {key.isEmpty() ? QString() : QStringLiteral("key:") + key,
            QString::fromLatin1(c->metaObject()->className()) + u'|' + c->objectName() + u'|' +
                nameOf(c)};
  }

  void dialogShown(QDialog* d) {
    if (!openers_.contains(d)) {
      FocusSpot opener = current_;
      if (!opener.widget || !opener.widget->isVisible() || opener.widget->window() == d)
        opener = lastOpener_;
      openers_.insert(d, opener);
      connect(d, &QObject::destroyed, this, [this, d] { openers_.remove(d); });
    }
    if (!d->inherits("AppDialog")) {
      foreignShown(d);
      return;
    }
    const QList<QWidget*> stops = tabStops(d);
    // Return answers with the filled button unless the dialog named its default.
    QPushButton* byDefault = nullptr;
    QPushButton* filled = nullptr;
    QPushButton* safe = nullptr;  // the last answer that harms nothing
    for (QWidget* w : stops)
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        if (b->isDefault()) byDefault = b;
        if (b->property("kind").toString() == QLatin1String("filled")) filled = b;
        if (!isHarmful(b)) safe = b;
      }
    // A destructive answer is pressed on purpose: the safe one is the default.
    if (byDefault && isHarmful(byDefault)) {
      byDefault->setDefault(false);
      byDefault = nullptr;
    }
    if (filled && isHarmful(filled)) filled = safe;
    if (!byDefault && filled) {
      filled->setDefault(true);
      byDefault = filled;
    }
    QWidget* fw = d->focusWidget();
    if (fw && fw != d && stops.contains(fw) && !isHarmful(fw)) return;  // the dialog chose its own
    QWidget* first = nullptr;
    for (QWidget* w : stops)
      if (isField(w)) {
        first = w;
        break;
      }
    if (!first) first = byDefault;
    for (QWidget* w : stops)
      if (!first && !isHarmful(w)) first = w;
    if (first) {
      restoring_ = true;
      first->setFocus(Qt::ActiveWindowFocusReason);
      restoring_ = false;
    }
  }

  // A dialog of the system's (files, printing) keeps its own keys and default; it only has to
  // take them at once: active on top, the focus on its first field (a file dialog's file name),
  // now and once the window manager has shown it.
  void foreignShown(QDialog* d) {
    const auto take = [d = QPointer<QDialog>(d)](bool activate) {
      if (!d || !d->isVisible()) return;
      if (activate && QApplication::activeWindow() != d && !blockingModal(d)) {
        d->raise();
        d->activateWindow();
      }
      QWidget* fw = d->focusWidget();
      if (fw && fw != d && d->isAncestorOf(fw) && fw->isVisible() && fw->isEnabled()) return;
      QWidget* first = nullptr;
      if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          name && name->isVisibleTo(d) && name->isEnabled())
        first = name;
      const QList<QWidget*> stops = tabStops(d);
      for (QWidget* w : stops)
        if (!first && isField(w)) first = w;
      if (!first) first = stops.value(0);
      if (first) first->setFocus(Qt::ActiveWindowFocusReason);
    };
    take(false);
    QTimer::singleShot(0, d, [take] { take(true); });
    QTimer::singleShot(200, d, [take] { take(true); });
  }

  void dialogHidden(QDialog* d) {
    const FocusSpot opener = openers_.take(d);
    lastOpener_ = opener;
    const quint64 chosen = chosen_;
    // Answered with a control that removes (a photo's Remove): what it removed went with the
    // opener.
    const bool removed = removesByName(d->focusWidget());
    // Twice through the loop: what answered the dialog runs first (it may rebuild the page or
    // put the focus somewhere on purpose).
    QMetaObject::invokeMethod(
        this,
        [this, opener, chosen, removed] {
          QMetaObject::invokeMethod(
              this,
              [this, opener, chosen, removed] {
                // A dialog an Add opened closed: what it added (if anything) takes the focus
                // once it is there, else the opener keeps it.
                if (pendingAdd_ &&
                    (!pendingAdd_->place || !otherDialogOver(pendingAdd_->place->window()))) {
                  AddWatch w = *pendingAdd_;
                  pendingAdd_.reset();
                  w.moved = userMoved_;
                  w.chosen = chosen_;
                  QMetaObject::invokeMethod(
                      this, [this, w] { seekAdded(w, 15); }, Qt::QueuedConnection);
                }
                if (chosen_ != chosen) return;
                if (QApplication::activePopupWidget() || otherDialogOpen(opener)) return;
                // The opener itself, though it deletes: pressed again it only asks again. When
                // it went, its twin made by a rebuild; else what the dialog removed it with (a
                // photo's Remove): the row in its place, or the list's Add.
                QWidget* back = isTabStop(opener.widget) ? opener.widget.data() : nullptr;
                if (!back) back = sameInPlace(opener);
                if (!back && removed) back = afterRemoval(opener);
                if (!back) back = likeInPlace(opener);
                // Nothing like the opener (the step rebuilt the window): the first control of
                // its page or dialog. When that went too, its own closing decides.
                if (!back && opener.place) {
                  if (!opener.place->isVisible()) return;
                  return landIn(opener.place, true);
                }
                // Opened by no control (a step of the program's own): the page on top.
                if (!back) return landIn(topPageOf(mainWindow()), true);
                moveTo(back, true);
              },
              Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }

  // The main window: the shown window that is no dialog.
  static QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !qobject_cast<QDialog*>(w) && w->windowType() != Qt::Popup &&
          w->windowType() != Qt::ToolTip &&
          w->findChild<QStackedWidget*>(QStringLiteral("pageStack")))
        return w;
    return nullptr;
  }

  std::optional<AddWatch> pressedAdd_;  // an Add being pressed
  std::optional<AddWatch> pendingAdd_;  // an Add whose dialog is open
  quint64 userMoved_ = 0;               // Tab keys and mouse presses so far
  // Dialogs shown and controls the user reached so far: a late placement of a page or tab
  // stands down when either happened since it was scheduled.
  quint64 stirred_ = 0;
  FocusSpot current_;
  FocusSpot lastOpener_;
  QHash<QObject*, FocusSpot> openers_;
  QHash<QObject*, FocusSpot> pageOpeners_;
  quint64 chosen_ = 0;  // focus put somewhere by the program's own code
  bool restoring_ = false;
  // The control a page gave the focus back to (its opener), until the user moves the focus.
  FocusSpot intended_;
  bool userMoving_ = false;  // a Tab key or a mouse press is being handled
};

}  // namespace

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
  if (!w) return {};
  if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w))
    return i->text(QAccessible::Name);
  return w->accessibleName();
}

void installKeyboardFocus() {
  if (g_focus || !qApp) return;
  g_focus = new KeyboardFocus(qApp);
  qApp->installEventFilter(g_focus);
}

QWidget* focusFirstIn(QWidget* area, bool fieldFirst) {
  if (!area) return nullptr;
  const auto give = [](QWidget* w) {
    if (!w) return;
    if (g_focus) {
      g_focus->choose(w);
    } else {
      w->setFocus(Qt::OtherFocusReason);
      bringIntoView(w);
    }
  };
  if (!area->isVisible() && area->window()->isVisible()) {
    // Just added: its layout shows it on a later turn of the loop, or a little later on a busy
    // one. What waits to move the focus meanwhile stands down; the focus moves once it is shown,
    // unless it was moved elsewhere by then.
    if (g_focus) g_focus->choose(nullptr);
    QPointer<QWidget> later = area;
    QPointer<QWidget> was = QApplication::focusWidget();
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [later, was, fieldFirst, give, weak = std::weak_ptr(attempt)](int left) {
      if (!later || QApplication::focusWidget() != was.data()) return;
      if (!later->isVisible()) {
        if (auto again = weak.lock(); again && left > 0)
          QTimer::singleShot(30, later, [again, left] { (*again)(left - 1); });
        return;
      }
      give(firstIn(later, fieldFirst));
    };
    QMetaObject::invokeMethod(
        later,
        [attempt] {
          QMetaObject::invokeMethod(
              qApp, [attempt] { (*attempt)(20); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return nullptr;
  }
  QWidget* w = firstIn(area, fieldFirst);
  give(w);
  return w;
}

void pageShown(QWidget* page) {
  if (g_focus && page) g_focus->pageShown(page);
}

void pageGone(QWidget* page, QWidget* nowOnTop) {
  if (g_focus && page) g_focus->pageGone(page, nowOnTop);
}

bool arrowKeyBeingHandled() { return g_arrowKey; }
