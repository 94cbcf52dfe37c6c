#include "app/ui/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "app/ui/controls.h"

namespace {

// An action runs on the next turn of the loop: what a press opens (a page, a dialog with a loop
// of its own) must not hold up the answer to whoever asked for it, a screen reader above all.
template <typename F>
void later(QObject* target, F fn) {
  QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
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
  QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
  void doAction(const QString& action) override {
    QPointer<TapCard> card = static_cast<TapCard*>(widget());
    later(card, [card, press = action == pressAction()] {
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

  QAccessible::Role role() const override {
    QAbstractButton* b = button();
    if (b->property("navTab").toBool()) return QAccessible::PageTab;
    if (menuButton()) return QAccessible::ButtonMenu;
    if (b->isCheckable())
      return b->group() && b->group()->exclusive() ? QAccessible::RadioButton
                                                   : QAccessible::CheckBox;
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
    if (b->isCheckable()) {
      const bool tab = b->property("navTab").toBool();
      (tab ? s.selectable : s.checkable) = true;
      (tab ? s.selected : s.checked) = b->isChecked();
    }
    return s;
  }
  QStringList actionNames() const override {
    if (!widget()->isEnabled()) return {};
    return {menuButton() ? showMenuAction() : pressAction()};
  }
  void doAction(const QString& action) override {
    QAbstractButton* b = button();
    if (!b->isEnabled()) return;
    if (QToolButton* tb = menuButton(); tb && action == showMenuAction())
      later(tb, [tb] { tb->showMenu(); });
    else if (action == pressAction())
      later(b, [b] { b->click(); });
  }
};

// A dropdown is named by what it asks for (its accessible name, a label whose buddy it is, or
// its placeholder), and holds the item it shows as its value. Qt's own names it by that item
// on Linux, so a screen reader reads "2019" where it should read "Year, 2019".
class ComboAccessible : public QAccessibleWidget {
 public:
  explicit ComboAccessible(QComboBox* c) : QAccessibleWidget(c, QAccessible::ComboBox) {}

  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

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
    const QString shown =
        combo()->lineEdit() ? combo()->lineEdit()->text() : combo()->currentText();
    if (t == QAccessible::Value) return shown;
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    QString name = QAccessibleWidget::text(t);  // its own name, else its label's
    if (name.isEmpty()) name = combo()->placeholderText();
    return name.isEmpty() ? shown : name;
  }
  QStringList actionNames() const override {
    if (!widget()->isEnabled()) return {};
    return {showMenuAction(), pressAction()};
  }
  void doAction(const QString& action) override {
    QPointer<QComboBox> c = combo();
    if (!c->isEnabled() || (action != showMenuAction() && action != pressAction())) return;
    later(c, [c] {
      if (c->view()->isVisible())
        c->hidePopup();
      else
        c->showPopup();
    });
  }
};

class GlyphAccessible : public QAccessibleWidget {
 public:
  explicit GlyphAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? widget()->accessibleName() : QString();
  }
};

QAccessibleInterface* controlsFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (auto* card = qobject_cast<TapCard*>(object)) return new TapCardAccessible(card);
  if (auto* c = qobject_cast<QComboBox*>(object)) return new ComboAccessible(c);
  // Check boxes, radio buttons and switches keep Qt's own (a toggle); every other button of
  // ours is pressed as a person presses it.
  if (auto* b = qobject_cast<QAbstractButton*>(object); b && !qobject_cast<QCheckBox*>(b) &&
                                                        !qobject_cast<QRadioButton*>(b) &&
                                                        !dynamic_cast<Switch*>(b))
    return new ButtonAccessible(b);
  if (auto* l = qobject_cast<QLabel*>(object))
    if (isDecoration(l)) return new GlyphAccessible(l);
  return nullptr;
}

}  // namespace

void installAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(controlsFactory);
}
