// Every screen the picture script reaches, worked from the keyboard: whatever a tap works is a
// Tab stop, no pane without a name is one, and a dialog opens with the focus inside it, closes
// with Escape when it may be cancelled and gives the focus back to what opened it.

#include "app/ui/keyboard.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "app/ui/choice_keys.h"
#include "tests/screens/screen_table.h"

namespace {

// A control a person works, or a list, table, tree, link or tab bar that takes the focus whole.
bool control(QAccessible::Role r) {
  return interactive(r) || r == QAccessible::PageTabList || r == QAccessible::List ||
         r == QAccessible::Table || r == QAccessible::Tree || r == QAccessible::Link;
}

QString describe(const QWidget* w) {
  if (!w) return QStringLiteral("nothing");
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
  QString out = QStringLiteral("%1 %2 '%3'")
                    .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                         i ? i->text(QAccessible::Name) : QString());
  int up = 0;
  for (const QWidget* p = w->parentWidget(); p && up < 3; p = p->parentWidget())
    if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
      out += QStringLiteral(" < ") + p->objectName();
      ++up;
    }
  return out;
}

QList<QWidget*> shownWidgets() {
  QList<QWidget*> out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || top->windowType() == Qt::ToolTip) continue;
    for (QWidget* w : top->findChildren<QWidget*>())
      if (w->isVisible() && w->isEnabled()) out << w;
  }
  return out;
}

// A button of a pick-one group whose chosen button is the group's Tab stop (arrows move on).
bool inGroupStop(QWidget* w) {
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (!b) return false;
  QList<QAbstractButton*> group = choiceGroupOf(b);
  if (b->group() && b->group()->exclusive()) group << b->group()->buttons();
  for (QAbstractButton* other : group)
    if (other->focusPolicy() & Qt::TabFocus) return true;
  return false;
}

// A row of a list with one Tab stop before it, whose rows the arrow keys move between.
bool inArrowKeyList(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (p->property("arrowKeyList").toBool()) return true;
  return false;
}

QDialog* openDialog() {
  // The one on top: a dialog opened from a dialog is a window of its own too.
  if (auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      top && top->isVisible())
    return top;
  QDialog* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) found = d;
  return found;
}

// The dialogs that must be answered: the first run's steps.
bool mustBeAnswered(const QDialog* d) {
  const QString name = d->objectName();
  return name == QLatin1String("accountDialog") || name == QLatin1String("managerDialog") ||
         (name == QLatin1String("modeDialog") &&
          d->windowTitle() == QLatin1String("Welcome to Velmora"));
}

using KeyboardScreens = ShownScreen;

TEST_P(KeyboardScreens, WhatATapWorksIsATabStopAndNoNamelessPaneIs) {
  GetParam().open(*this);
  QStringList notStops, panes;
  for (QWidget* w : shownWidgets()) {
    const bool tappable = (qobject_cast<TapCard*>(w) || qobject_cast<QAbstractButton*>(w)) &&
                          !qobject_cast<QLineEdit*>(w->parentWidget());  // a field's clear button
    if (tappable && !(w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !inGroupStop(w) &&
        !inArrowKeyList(w))
      notStops << describe(w);
    // An open dropdown's list is read as part of its box.
    if (!isTabStop(w) || w->window()->windowType() == Qt::Popup) continue;
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    if (!i || !control(i->role()) || i->text(QAccessible::Name).trimmed().isEmpty())
      panes << describe(w) + QStringLiteral(" role 0x%1").arg(i ? int(i->role()) : 0, 0, 16);
  }
  if (qEnvironmentVariableIsSet("SHOW_TAB_ORDER")) {
    // The stops Tab visits, from the window (or the open dialog) round to it again.
    QWidget* window = openDialog() ? static_cast<QWidget*>(openDialog()) : app.get();
    QStringList order;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
      if (isTabStop(w) && window->isAncestorOf(w) && w->window() == window->window()) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
        order << (i ? i->text(QAccessible::Name).left(40) : QString());
      }
    qInfo().noquote() << "TAB" << GetParam().name << ":" << order.join(QStringLiteral(" | "));
  }
  EXPECT_TRUE(notStops.isEmpty()) << GetParam().name << ": no Tab stop:\n  "
                                  << notStops.join(QStringLiteral("\n  ")).toStdString();
  EXPECT_TRUE(panes.isEmpty()) << GetParam().name << ": Tab stops that are no named control:\n  "
                               << panes.join(QStringLiteral("\n  ")).toStdString();
}

TEST_P(KeyboardScreens, ADialogTakesTheFocusAndGivesItBack) {
  GetParam().open(*this);
  QPointer<QDialog> d = openDialog();
  if (!d) return;  // the screen is a page
  const bool answerOnly = mustBeAnswered(d);
  QWidget* in = d->focusWidget();
  ASSERT_TRUE(in && d->isAncestorOf(in) && isTabStop(in))
      << GetParam().name << " opens with the focus on " << describe(in).toStdString();
  QTest::keyClick(in, Qt::Key_Escape);
  QTest::qWait(60);
  if (answerOnly) {
    EXPECT_TRUE(d && d->isVisible()) << GetParam().name << " was cancelled";
    return;
  }
  ASSERT_FALSE(d && d->isVisible()) << GetParam().name << " stays after Escape";
  QTest::qWait(60);
  if (QDialog* under = openDialog()) {
    // Opened from another dialog: that one has the keys again.
    QWidget* now = QApplication::focusWidget();
    EXPECT_TRUE(now && under->isAncestorOf(now) && isTabStop(now))
        << GetParam().name << ": the focus is on " << describe(now).toStdString();
    return;
  }
  QWidget* back = app->focusWidget();
  if (pressed && pressed->isVisible() && pressed->window() == app.get())
    EXPECT_EQ(back, pressed.data())
        << GetParam().name << ": the focus is on " << describe(back).toStdString() << ", not on "
        << describe(pressed).toStdString();
  else
    EXPECT_TRUE(isTabStop(back)) << GetParam().name << ": the focus is on "
                                 << describe(back).toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, KeyboardScreens, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
