#include "app/ui/accessibility.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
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

// The texts of a card's labels in reading order, glyphs left out.
QString cardText(const QWidget* card) {
  QStringList parts;
  for (const QLabel* l : card->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(card)) continue;
    const QString t = l->text().simplified();
    if (!t.isEmpty() && !isGlyph(t)) parts << t;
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
  if (qobject_cast<QPushButton*>(object) || qobject_cast<QToolButton*>(object))
    return new ButtonAccessible(static_cast<QAbstractButton*>(object));
  if (auto* l = qobject_cast<QLabel*>(object))
    if (isGlyph(l->text())) return new GlyphAccessible(l);
  return nullptr;
}

}  // namespace

void installAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(controlsFactory);
}
