#include "app/ui/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <QToolButton>

#include "app/ui/choice_keys.h"
#include "app/ui/controls.h"
#include "app/ui/focus_ring.h"
#include "app/ui/reading_order.h"

namespace {

// An action runs on the next turn of the loop: what a press opens (a page, a dialog with a loop
// of its own) must not hold up the answer to whoever asked for it, a screen reader above all.
template <typename F>
void later(QObject* target, F fn) {
  QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

// An action asked for through the tree on a control: run on the next turn of the loop, and only
// while no modal dialog stands over the control, then as now.
template <typename F>
void act(QWidget* target, F fn) {
  if (!reachable(target)) return;
  QPointer<QWidget> guard = target;
  later(target, [guard, fn = std::move(fn)]() mutable {
    if (guard && reachable(guard)) fn();
  });
}

// A control's own actions and, when it takes the focus, Qt's focus action: a screen reader moves
// the focus to a control with it (AT-SPI's GrabFocus).
QStringList withFocus(const QWidget* w, QStringList actions) {
  if (w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
    actions << QAccessibleActionInterface::setFocusAction();
  return actions;
}

bool isGlyph(const QString& text) {
  return text.size() == 1 && text[0].unicode() >= 0xE000 && text[0].unicode() <= 0xF8FF;
}

// An icon glyph, or a label marked as a decoration (a name's initial on its badge).
bool isDecoration(const QLabel* l) {
  return isGlyph(l->text()) || l->property("decoration").toBool();
}

// The texts of a card's labels in reading order, glyphs and decorations left out.
QString cardText(const QWidget* card) {
  QStringList parts;
  for (const QLabel* l : card->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(card)) continue;
    const QString t = l->text().simplified();
    if (!t.isEmpty() && !isDecoration(l)) parts << t;
  }
  return parts.join(QStringLiteral(", "));
}

class TapCardAccessible : public QAccessibleWidget {
 public:
  explicit TapCardAccessible(TapCard* card) : QAccessibleWidget(card, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? cardText(widget()) : name;
    }
    return QAccessibleWidget::text(t);
  }
  // A card that opens and closes what is below it (an "expanded" property) says which it is;
  // one of a choice (a "chosen" property) says whether it is the one chosen.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (const QVariant chosen = widget()->property("chosen"); chosen.isValid()) {
      s.checkable = true;
      s.checked = chosen.toBool();
    }
    if (const QVariant open = widget()->property("expanded"); open.isValid()) {
      s.expandable = true;
      s.expanded = open.toBool();
      s.collapsed = !open.toBool();
    }
    return s;
  }
  QStringList actionNames() const override {
    return withFocus(widget(), {pressAction(), showMenuAction()});
  }
  void doAction(const QString& action) override {
    if (!reachable(widget())) return;
    if (action == setFocusAction()) return QAccessibleWidget::doAction(action);
    QPointer<TapCard> card = static_cast<TapCard*>(widget());
    act(card, [card, press = action == pressAction()] {
      if (press)
        Q_EMIT card->tapped();
      else
        Q_EMIT card->longPressed();
    });
  }
};

// Every push and tool button of the application. Its role and name are worked out when they are
// read, so nothing depends on the order in which a button is set up: a button of a tab row (the
// "navTab" property) is a page tab, a checkable button of an exclusive group a radio button, any
// other checkable one a check box; an icon-only button is named by its tooltip.
class ButtonAccessible : public QAccessibleWidget {
 public:
  explicit ButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  QToolButton* menuButton() const {
    auto* tb = qobject_cast<QToolButton*>(widget());
    return tb && tb->menu() ? tb : nullptr;
  }

  // A chip or grade that shows it is chosen by its look (a "selected" property) is read as a
  // check box or a radio button as well.
  bool choosable() const {
    QAbstractButton* b = button();
    return b->isCheckable() || b->property("selected").isValid();
  }
  bool chosen() const {
    QAbstractButton* b = button();
    return b->isCheckable() ? b->isChecked() : b->property("selected").toBool();
  }

  QAccessible::Role role() const override {
    QAbstractButton* b = button();
    if (b->property("navTab").toBool()) return QAccessible::PageTab;
    if (menuButton()) return QAccessible::ButtonMenu;
    if (choosable()) {
      // One of a choice of one: an exclusive group, or chips marked as one choice.
      const bool one =
          (b->group() && b->group()->exclusive()) || b->property("choiceGroup").isValid();
      return one ? QAccessible::RadioButton : QAccessible::CheckBox;
    }
    return QAccessible::Button;
  }
  // A button's menu is a popup window, which the application's list of windows leaves out: it
  // is reached as the button's last child, so its entries can be found and chosen while it is
  // closed as well as when it is open.
  int childCount() const override {
    return QAccessibleWidget::childCount() + (menuButton() ? 1 : 0);
  }
  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (QToolButton* tb = menuButton(); tb && index == own)
      return QAccessible::queryAccessibleInterface(tb->menu());
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (QToolButton* tb = menuButton(); tb && child && child->object() == tb->menu())
      return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }
  QString text(QAccessible::Text t) const override {
    // A button that opens a menu says so.
    if (t == QAccessible::Description && menuButton() && widget()->accessibleDescription().isEmpty())
      return QStringLiteral("Opens a menu");
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    QString name = widget()->accessibleName();
    if (name.isEmpty()) name = button()->text().remove(QLatin1Char('&'));
    if (name.isEmpty()) name = widget()->toolTip();
    return name;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    QAbstractButton* b = button();
    s.pressed = b->isDown();
    if (menuButton()) s.hasPopup = true;
    // A button that opens and closes what is below it says which it is.
    if (const QVariant open = b->property("expanded"); open.isValid()) {
      s.expandable = true;
      s.expanded = open.toBool();
      s.collapsed = !open.toBool();
    }
    if (choosable()) {
      const bool tab = b->property("navTab").toBool();
      (tab ? s.selectable : s.checkable) = true;
      (tab ? s.selected : s.checked) = chosen();
    }
    return s;
  }
  QStringList actionNames() const override {
    if (!widget()->isEnabled()) return {};
    return withFocus(widget(), {menuButton() ? showMenuAction() : pressAction()});
  }
  void doAction(const QString& action) override {
    QAbstractButton* b = button();
    if (!b->isEnabled() || !reachable(b)) return;
    if (action == setFocusAction()) return QAccessibleWidget::doAction(action);
    if (QToolButton* tb = menuButton(); tb && action == showMenuAction())
      act(tb, [tb] { tb->showMenu(); });
    else if (action == pressAction())
      act(b, [b] { b->click(); });
  }
};

// Check boxes, radio buttons and switches: toggled (or pressed) as Qt's own toggles them, and, as
// every control here, not while a modal dialog stands over them.
class ToggleAccessible : public ButtonAccessible {
 public:
  using ButtonAccessible::ButtonAccessible;

  QAccessible::Role role() const override {
    if (qobject_cast<QRadioButton*>(widget())) return QAccessible::RadioButton;
    return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
  }
  QStringList actionNames() const override {
    if (!widget()->isEnabled()) return {};
    if (role() == QAccessible::RadioButton) return withFocus(widget(), {toggleAction()});
    return withFocus(widget(), {toggleAction(), pressAction()});
  }
  void doAction(const QString& action) override {
    QAbstractButton* b = button();
    if (!b->isEnabled() || !reachable(b)) return;
    if (action == setFocusAction()) return QAccessibleWidget::doAction(action);
    if (action == toggleAction())
      act(b, [b] { b->toggle(); });
    else if (action == pressAction())
      act(b, [b] { b->click(); });
  }
};

// A dropdown is named by what it asks for (its accessible name, a label whose buddy it is, or
// its placeholder), and holds the item it shows as its value. Qt's own names it by that item
// on Linux, so a screen reader reads "2019" where it should read "Year, 2019". The item is also
// its text: over AT-SPI a value is only a number, and a screen reader reads a dropdown's text.
class ComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ComboAccessible(QComboBox* c) : QAccessibleWidget(c, QAccessible::ComboBox) {}

  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
  QString shown() const {
    return combo()->lineEdit() ? combo()->lineEdit()->text() : combo()->currentText();
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(int start, int end) const override {
    const QString all = shown();
    if (end < 0 || end > all.size()) end = int(all.size());
    start = qBound(0, start, end);
    return all.mid(start, end - start);
  }
  int characterCount() const override { return int(shown().size()); }
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

  int childCount() const override { return combo()->lineEdit() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
    if (index == 1 && combo()->lineEdit())
      return QAccessible::queryAccessibleInterface(combo()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == combo()->view()) return 0;
    if (combo()->lineEdit() && child->object() == combo()->lineEdit()) return 1;
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return shown();
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    QString name = QAccessibleWidget::text(t);  // its own name, else its label's
    if (name.isEmpty()) name = combo()->placeholderText();
    return name.isEmpty() ? shown() : name;
  }
  QStringList actionNames() const override {
    if (!widget()->isEnabled()) return {};
    return withFocus(widget(), {showMenuAction(), pressAction()});
  }
  void doAction(const QString& action) override {
    if (!reachable(widget())) return;
    if (action == setFocusAction()) return QAccessibleWidget::doAction(action);
    QPointer<QComboBox> c = combo();
    if (!c->isEnabled() || (action != showMenuAction() && action != pressAction())) return;
    act(c, [c] {
      if (c->view()->isVisible())
        c->hidePopup();
      else
        c->showPopup();
    });
  }
};

// A tab bar is named by what its tabs choose between (its accessible name), and its tabs are
// page tabs that say which one is selected. Qt's own names the bar by its current tab and reports
// that tab focused wherever the focus is.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                             : nullptr;
  }
  bool isValid() const override { return bar_ && index_ < bar_->count(); }
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(bar_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return bar_->tabText(index_).remove(QLatin1Char('&'));
    if (t == QAccessible::Description) return bar_->tabToolTip(index_);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = bar_->tabRect(index_);
    return {bar_->mapToGlobal(r.topLeft()), r.size()};
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const bool current = index_ == bar_->currentIndex();
    s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
    s.disabled = !bar_->isEnabled() || !bar_->isTabEnabled(index_);
    s.selectable = s.focusable = true;
    s.selected = current;
    s.focused = current && bar_->hasFocus();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action != pressAction() || !isValid()) return;
    QPointer<QTabBar> bar = bar_;
    act(bar.data(), [bar, i = index_] {
      if (bar) bar->setCurrentIndex(i);
    });
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QTabBar> bar_;
  int index_;
};

class TabBarAccessible : public QAccessibleWidget {
 public:
  explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  ~TabBarAccessible() override {
    for (QAccessible::Id id : std::as_const(tabs_)) QAccessible::deleteAccessibleInterface(id);
  }

  QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
  int childCount() const override { return bar()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= bar()->count()) return nullptr;
    if (const QAccessible::Id id = tabs_.value(index)) return QAccessible::accessibleInterface(id);
    auto* tab = new TabAccessible(bar(), index);
    tabs_.insert(index, QAccessible::registerAccessibleInterface(tab));
    return tab;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (auto it = tabs_.cbegin(); it != tabs_.cend(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
  }

 private:
  mutable QHash<int, QAccessible::Id> tabs_;
};

// The text box of a Field or NumField. Text written through the tree goes in as a paste does:
// the field's limits and checks apply (what is refused is refused whole and the old text kept),
// and the screen hears of the edit as it hears of typing, so what the box shows and what is
// stored agree. Qt's own sets the text as code does, past every check and unheard.
class FieldTextAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
 public:
  explicit FieldTextAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::EditableText) {}

  QLineEdit* line() const { return qobject_cast<QLineEdit*>(widget()); }
  QPlainTextEdit* multi() const { return qobject_cast<QPlainTextEdit*>(widget()); }
  // A password box is told as one and read only as it shows (masked).
  bool secret() const { return line() && line()->echoMode() != QLineEdit::Normal; }
  QString all() const {
    return line() ? (secret() ? line()->displayText() : line()->text()) : multi()->toPlainText();
  }
  bool readOnly() const { return line() ? line()->isReadOnly() : multi()->isReadOnly(); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    (readOnly() ? s.readOnly : s.editable) = true;
    s.selectableText = true;
    s.multiLine = multi() != nullptr;
    s.passwordEdit = secret();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return all();
    QString said = QAccessibleWidget::text(t);
    if (said.isEmpty() && t == QAccessible::Description)
      said = line() ? line()->placeholderText() : multi()->placeholderText();
    return said;
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t != QAccessible::Value) return QAccessibleWidget::setText(t, text);
    write(0, characterCount(), text);
  }

  // Reading.
  QString text(int start, int end) const override {
    const QString t = all();
    if (end < 0 || end > t.size()) end = int(t.size());
    start = qBound(0, start, end);
    return t.mid(start, end - start);
  }
  int characterCount() const override { return int(all().size()); }
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0) return;
    if (QLineEdit* l = line(); l && l->hasSelectedText()) {
      *start = l->selectionStart();
      *end = l->selectionEnd();
    } else if (QPlainTextEdit* m = multi(); m && m->textCursor().hasSelection()) {
      *start = m->textCursor().selectionStart();
      *end = m->textCursor().selectionEnd();
    }
  }
  int selectionCount() const override {
    return (line() ? line()->hasSelectedText() : multi()->textCursor().hasSelection()) ? 1 : 0;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override { setCursorPosition(cursorPosition()); }
  void setSelection(int, int start, int end) override {
    const int n = characterCount();
    start = qBound(0, start, n);
    end = qBound(0, end, n);
    if (QLineEdit* l = line()) {
      l->setSelection(start, end - start);
    } else {
      QTextCursor c = multi()->textCursor();
      c.setPosition(start);
      c.setPosition(end, QTextCursor::KeepAnchor);
      multi()->setTextCursor(c);
    }
  }
  int cursorPosition() const override {
    return line() ? line()->cursorPosition() : multi()->textCursor().position();
  }
  void setCursorPosition(int position) override {
    position = qBound(0, position, characterCount());
    if (QLineEdit* l = line()) {
      l->setCursorPosition(position);
    } else {
      QTextCursor c = multi()->textCursor();
      c.setPosition(position);
      multi()->setTextCursor(c);
    }
  }
  QRect characterRect(int offset) const override {
    const QString ch = text(offset, offset + 1);
    if (ch.isEmpty()) return {};
    const QFontMetrics fm(widget()->font());
    if (QLineEdit* l = line()) {
      // From the cursor's place, the only one a line edit tells.
      const QRect at = l->inputMethodQuery(Qt::ImCursorRectangle).toRect();
      const int from = l->cursorPosition();
      const QString between = l->displayText().mid(qMin(from, offset), qAbs(offset - from));
      const int x = at.x() + (offset >= from ? 1 : -1) * fm.horizontalAdvance(between);
      return {l->mapToGlobal(QPoint(x, at.y())), QSize(fm.horizontalAdvance(ch), at.height())};
    }
    QTextCursor c(multi()->document());
    c.setPosition(offset);
    const QRect at = multi()->cursorRect(c);
    return {multi()->viewport()->mapToGlobal(at.topLeft()),
            QSize(fm.horizontalAdvance(ch), at.height())};
  }
  int offsetAtPoint(const QPoint& point) const override {
    if (QLineEdit* l = line()) return l->cursorPositionAt(l->mapFromGlobal(point));
    return multi()->cursorForPosition(multi()->viewport()->mapFromGlobal(point)).position();
  }
  void scrollToSubstring(int start, int) override { setCursorPosition(start); }
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

  // Writing: as a paste over the range.
  void deleteText(int start, int end) override { write(start, end, {}); }
  void insertText(int offset, const QString& text) override { write(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override { write(start, end, text); }

 private:
  void write(int start, int end, const QString& text) {
    if (readOnly() || !widget()->isEnabled() || !reachable(widget())) return;
    const int n = characterCount();
    start = qBound(0, start, n);
    end = qBound(start, end, n);
    // A write over all the box shows is a write over all its text, also where a box holding a
    // text of megabytes shows a stretch of it.
    auto* field = qobject_cast<Field*>(widget()->parentWidget());
    if (field && start == 0 && end == n && n > 0) {
      field->overAll([&] { edit(start, end, text); });
      return;
    }
    edit(start, end, text);
  }
  void edit(int start, int end, const QString& text) {
    if (QLineEdit* l = line()) {
      if (start == end) {
        l->deselect();
        l->setCursorPosition(start);
      } else {
        l->setSelection(start, end - start);
      }
      l->insert(text);  // checked and told as typing is
      // A number written at once is a whole edit, as if typed and left: taken, or refused with
      // the value before it shown again, so the next write starts from what is stored.
      if (qobject_cast<NumField*>(l->parent())) Q_EMIT l->editingFinished();
    } else {
      // One edit: the field weighs the whole result, never the text with the range removed.
      QTextCursor c = multi()->textCursor();
      c.setPosition(start);
      c.setPosition(end, QTextCursor::KeepAnchor);
      c.insertText(text);
    }
  }
};

class GlyphAccessible : public QAccessibleWidget {
 public:
  explicit GlyphAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? widget()->accessibleName() : QString();
  }
};

// A message: a notification named by its text (its own name, else its labels' texts).
class NoteAccessible : public QAccessibleWidget {
 public:
  explicit NoteAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const QString name = widget()->accessibleName();
    if (!name.isEmpty()) return name;
    if (auto* l = qobject_cast<QLabel*>(widget())) return l->text().simplified();
    return cardText(widget());
  }
};

// The program's window: a frame named for the page on top ("RO 5001 · 2019 Honda Accord, Step 3
// of 8: Tech inspecting - Velmora by Stavenor"), where Qt's own makes a nameless filler of it.
class WindowAccessible : public QAccessibleWidget {
 public:
  explicit WindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
  QAccessible::Role role() const override {
    return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !widget()->isWindow()) return QAccessibleWidget::text(t);
    const QString where = widget()->property("pageWhere").toString();
    const QString title = widget()->windowTitle();
    return where.isEmpty() ? title : where + QStringLiteral(" - ") + title;
  }
};

QAccessibleInterface* controlsFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (object->property("message").toBool())
    return new NoteAccessible(static_cast<QWidget*>(object));
  // The program's window (the host's, or the root view standing alone): a frame.
  // A widget made without a parent is a window only until it is placed: only one shown as a
  // window of its own (it has a native window) is taken for one.
  if (auto* w = static_cast<QWidget*>(object); w->isWindow() && w->windowType() == Qt::Window &&
                                               w->windowHandle() && !qobject_cast<QDialog*>(w))
    return new WindowAccessible(w);
  if (object->property("choiceBox").toBool())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
  if (object->property("tabList").toBool())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PageTabList);
  // A lasting warning (the save banner): a screen reader says it as it appears.
  if (object->property("alert").toBool())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
  if (auto* card = qobject_cast<TapCard*>(object)) return new TapCardAccessible(card);
  if (auto* c = qobject_cast<QComboBox*>(object)) return new ComboAccessible(c);
  // Every text box but a dropdown's or a spin box's own.
  if (QObject* box = object->parent();
      (qobject_cast<QLineEdit*>(object) || qobject_cast<QPlainTextEdit*>(object)) &&
      !qobject_cast<QComboBox*>(box) && !qobject_cast<QAbstractSpinBox*>(box))
    return new FieldTextAccessible(static_cast<QWidget*>(object));
  if (auto* bar = qobject_cast<QTabBar*>(object)) return new TabBarAccessible(bar);
  // Check boxes, radio buttons and switches are toggled; every other button of ours is pressed
  // as a person presses it.
  if (auto* b = qobject_cast<QAbstractButton*>(object)) {
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b) || dynamic_cast<Switch*>(b))
      return new ToggleAccessible(b);
    return new ButtonAccessible(b);
  }
  if (auto* l = qobject_cast<QLabel*>(object))
    if (isDecoration(l)) return new GlyphAccessible(l);
  return nullptr;
}

// A window without a title of its own (a menu, a dropdown's list) takes its opener's name, so
// that neither the window list nor a screen reader calls it by the program's name.
void titleAfterOpener(QWidget* window) {
  QString title;
  if (auto* menu = qobject_cast<QMenu*>(window)) title = menu->title().remove(QLatin1Char('&'));
  if (title.isEmpty()) title = window->accessibleName();
  for (QWidget* p = window->parentWidget(); title.isEmpty() && p; p = p->parentWidget())
    if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(p))
      title = i->text(QAccessible::Name);
  if (!title.isEmpty()) window->setWindowTitle(title);
}

// ---- What the tree tells ----

std::function<void(QAccessibleEvent*)> g_sink;
bool g_ours = false;  // an event of the toolkit's own on its way through

// Someone listens: a screen reader (Qt is active), or a test's sink.
bool listened() { return QAccessible::isActive() || g_sink; }

// To the sink, else to the platform's bridge: the default handling, with ours stood aside.
void deliver(QAccessibleEvent* e) {
  if (g_sink) return g_sink(e);
  const QAccessible::UpdateHandler mine = QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(e);
  QAccessible::installUpdateHandler(mine);
}

// The focus is told for the control that has it once the turn that moved it is over: a page
// that closes hands the focus from control to control as it is destroyed, a rebuild replaces the
// focused control, a page gives the focus on a later turn; only where it comes to rest is told,
// and a move Qt leaves untold (a control given the focus while its page was hidden) is told too.
struct FocusTold {
  QPointer<QObject> object;
  int child = -1;
  bool pending = false;
};
FocusTold g_focus;

void tellSettledFocus() {
  g_focus.pending = false;
  QWidget* w = QApplication::focusWidget();
  if (!w || !w->isVisible() || QApplication::activePopupWidget() || !w->window()->isActiveWindow())
    return;
  int child = -1;
  if (auto* bar = qobject_cast<QTabBar*>(w)) child = bar->currentIndex();  // read by its tab
  if (g_focus.object == w && g_focus.child == child) return;
  g_focus.object = w;
  g_focus.child = child;
  QAccessibleEvent e(w, QAccessible::Focus);
  if (child >= 0) e.setChild(child);
  deliver(&e);
}

// The application's timer that calls `fire` once `ms` have passed since it was last started.
QTimer* restTimer(int ms, void (*fire)()) {
  auto* timer = new QTimer(qApp);
  timer->setSingleShot(true);
  timer->setInterval(ms);
  QObject::connect(timer, &QTimer::timeout, qApp, fire);
  return timer;
}

void focusMoved() {
  // Once the moves have stopped for a moment: a page that opens gives its first control the
  // focus a few turns after the stack gave it to Back, a page that closes hands it from control
  // to control as the page below rebuilds; only where it comes to rest is told.
  static QTimer* rest = restTimer(200, tellSettledFocus);
  g_focus.pending = true;
  rest->start();
}

void weigh(QAccessibleEvent* e) {
  // A message is told by the toolkit itself, once, with its text (Qt's own showing of the message
  // widget would tell it a second time).
  if (e->type() == QAccessible::ObjectShow && !g_ours && e->object() &&
      e->object()->property("message").toBool())
    return;
  if (e->type() != QAccessible::Focus) return deliver(e);
  QObject* o = e->object();
  auto* w = o && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
  // An item inside a control (a list's row, a menu's entry, a tab) is told as it comes: the
  // control has the focus and stays.
  if (!w || e->child() >= 0 || qobject_cast<QMenu*>(w) || qobject_cast<QAbstractItemView*>(w)) {
    if (w && !w->isVisible()) return;
    if (w) {
      g_focus.object = w;
      g_focus.child = e->child();
    }
    return deliver(e);
  }
  g_focus.object = nullptr;  // a real move: told again even where it comes back to
  focusMoved();
}

// A notification of the window, never drawn, for what is not told by a message widget: one for
// each thing told, so that each keeps its own text while a screen reader reads it.
QWidget* announcerOf(const QWidget* context) {
  QWidget* window = const_cast<QWidget*>(context)->window();
  auto* note = new QWidget(window);
  note->setObjectName(QStringLiteral("announcer"));
  note->setProperty("message", true);
  note->setFocusPolicy(Qt::NoFocus);
  note->setAttribute(Qt::WA_TransparentForMouseEvents);
  note->hide();
  QTimer::singleShot(10000, note, &QObject::deleteLater);
  return note;
}

// When a message was last told: a page that comes on top right after one (the job page closing
// after a stage move) does not talk over it.
QElapsedTimer g_lastMessage;

// An event of the toolkit's own: through the same weighing as Qt's.
void send(QAccessibleEvent* e) {
  const bool was = std::exchange(g_ours, true);
  if (g_sink)
    weigh(e);  // Qt itself drops every event while no screen reader listens
  else
    QAccessible::updateAccessibility(e);
  g_ours = was;
}

// The notification's showing state turns on (off first if it was on), with its name: what a
// screen reader speaks.
void tellShowing(QWidget* note) {
  if (!listened()) return;
  QAccessibleEvent named(note, QAccessible::NameChanged);
  send(&named);
  QAccessibleEvent hidden(note, QAccessible::ObjectHide);
  send(&hidden);
  QAccessibleEvent shown(note, QAccessible::ObjectShow);
  send(&shown);
}

// The figures: what was last told of each, and what it shows now. Those that change together
// (a line total, the total and the balance, as one price is typed) are told together, once all
// have held still.
struct Figure {
  QString told;
  QString pending;
  quint64 changed = 0;  // the order of their changes
};
QHash<QString, Figure>& figures() {
  static QHash<QString, Figure> all;
  return all;
}
QPointer<QWidget> g_figureWindow;

void tellFigures() {
  QList<std::pair<quint64, QString>> news;
  for (auto it = figures().begin(); it != figures().end(); ++it)
    if (it->pending != it->told) {
      it->told = it->pending;
      if (!it->told.isEmpty()) news.append({it->changed, it->told});
    }
  std::sort(news.begin(), news.end());
  QStringList texts;
  for (const auto& n : news) texts << n.second;
  if (g_figureWindow && !texts.isEmpty()) announce(g_figureWindow, texts.join(QStringLiteral(", ")));
}

// Tells a screen reader when a chip or grade is chosen or a section opens (their properties
// change, not a checked state Qt reports itself), and closes a menu whose entry was chosen through
// the tree, as choosing it with the mouse does.
class StateNotes : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::DynamicPropertyChange) {
      const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName();
      if ((name != "selected" && name != "expanded") || !QAccessible::isActive()) return false;
      QAccessible::State changed;
      if (name == "selected")
        changed.checked = true;
      else
        changed.expanded = changed.collapsed = true;
      QAccessibleStateChangeEvent event(o, changed);
      QAccessible::updateAccessibility(&event);
    } else if (e->type() == QEvent::Show) {
      auto* w = qobject_cast<QWidget*>(o);
      // A message that comes into view is told.
      if (w && w->property("message").toBool() && !w->isHidden()) tellShowing(w);
      if (w && w->isWindow() && w->windowTitle().isEmpty()) titleAfterOpener(w);
      auto* menu = qobject_cast<QMenu*>(o);
      if (!menu || menu->property("closesOnChoice").isValid()) return false;
      menu->setProperty("closesOnChoice", true);
      QObject::connect(menu, &QMenu::triggered, menu, [menu] {
        if (menu->isVisible()) menu->hide();
      });
    }
    return false;
  }
};

}  // namespace

void installAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(controlsFactory);
  qApp->installEventFilter(new StateNotes(qApp));
  installReadingOrder();
  installChoiceKeys();
  installFocusRing();
  QAccessible::installUpdateHandler(weigh);
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [] {
    g_focus.object = nullptr;  // a real move: told again even where it comes back to
    if (listened()) focusMoved();
  });
}

void setAccessibleEventSink(std::function<void(QAccessibleEvent*)> sink) {
  g_sink = std::move(sink);
}

void markMessage(QWidget* w) {
  w->setProperty("message", true);
}

void announce(const QWidget* context, const QString& text) {
  if (!context || text.trimmed().isEmpty()) return;
  QWidget* note = context->property("message").toBool() ? const_cast<QWidget*>(context)
                                                          : announcerOf(context);
  if (note->objectName() == QLatin1String("announcer")) note->setAccessibleName(text);
  if (context->property("message").toBool()) g_lastMessage.start();
  // A message widget that is about to show is told as it shows.
  if (note->objectName() == QLatin1String("announcer") || note->isVisible()) tellShowing(note);
}

void announceFigure(const QWidget* context, const QString& key, const QString& text) {
  if (!context) return;
  static quint64 changes = 0;
  auto it = figures().find(key);
  if (it == figures().end()) {
    figures().insert(key, Figure{text, text, ++changes});
    return;
  }
  if (it->pending == text) return;
  it->pending = text;
  it->changed = ++changes;
  g_figureWindow = const_cast<QWidget*>(context)->window();
  static QTimer* rest = restTimer(900, tellFigures);
  rest->start();
}

void setPageWhere(QWidget* page, const QString& where) {
  if (!page) return;
  const QString before = page->property("pageWhere").toString();
  page->setProperty("pageWhere", where);
  if (before == where) return;
  // Told on the next turn, if the page is still on top then: a page that renames itself as it
  // closes (a stage move) is not told.
  QPointer<QWidget> p = page;
  QTimer::singleShot(0, page, [p] {
    auto* stack = p ? qobject_cast<QStackedWidget*>(p->parentWidget()) : nullptr;
    if (stack && stack->currentWidget() == p) pageOnTop(p);
  });
}

void pageOnTop(QWidget* page) {
  if (!page) return;
  QWidget* window = page->window();
  QString where = page->property("pageWhere").toString();
  if (where.isEmpty())  // a page that sets only its title label
    if (auto* title = page->findChild<QLabel*>(QStringLiteral("pageTitle"))) where = title->text();
  if (window->property("pageWhere").toString() == where) return;
  window->setProperty("pageWhere", where);
  if (!listened()) return;
  QAccessibleEvent named(window, QAccessible::NameChanged);
  send(&named);
  if (!g_lastMessage.isValid() || g_lastMessage.hasExpired(250)) announce(window, where);
}

void nameWithRow(QWidget* rowWidget, const QString& row) {
  for (QWidget* w : rowWidget->findChildren<QWidget*>()) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    auto* card = qobject_cast<TapCard*>(w);
    const bool input = qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                       qobject_cast<QAbstractSpinBox*>(w) ||
                       (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parent()) &&
                        !qobject_cast<QAbstractSpinBox*>(w->parent()));
    if (!button && !card && !input) continue;
    // What the control is: a name its own code gave it (anew), else a button's text or tooltip,
    // else what it was called before it was given its row.
    const QString given = w->accessibleName();
    QString base;
    if (!given.isEmpty() && given != w->property("rowName").toString()) {
      base = given;
      w->setProperty("rowBaseGiven", true);
    } else if (button && !w->property("rowBaseGiven").toBool()) {
      base = button->text().remove(QLatin1Char('&'));
      if (base.isEmpty()) base = button->toolTip();
    } else if (card && !w->property("rowBaseGiven").toBool()) {
      base = cardText(card);
    }
    if (base.isEmpty()) base = w->property("rowBase").toString();
    if (base.isEmpty()) continue;
    w->setProperty("rowBase", base);
    const QString name = row.startsWith(base) ? row : row + QStringLiteral(": ") + base;
    w->setProperty("rowName", name);
    // Qt tells every setting as a change: a name set again unchanged (each key typed in the
    // row) is not set at all.
    if (w->accessibleName() != name) w->setAccessibleName(name);
  }
}

bool reachable(const QWidget* w) {
  const QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !w) return true;
  // The dialog's own controls, and the popups (menus, lists) opened from them.
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (p == modal) return true;
  return false;
}

void nameChoiceBox(QWidget* box, const QString& name) {
  box->setProperty("choiceBox", true);
  box->setAccessibleName(name);
}
