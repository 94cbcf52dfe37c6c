#pragma once

#include <QList>

class QButtonGroup;
class QString;
class QPushButton;
class QWidget;

// Tab and Shift+Tab move through a window's controls in reading order, whatever order they were
// made in: top to bottom, left to right within a row, each part of the window (a scrolled page,
// a card, a row) read whole before the part below or beside it. A choice of one (an exclusive
// group, or chips and grades marked with one "choiceGroup" property) is one Tab stop: the button
// with the focus, else its chosen one, else its first; arrow keys move the choice.
void installReadingOrder();

// The controls of `window` that Tab stops at, in the order it visits them.
QList<QWidget*> readingOrder(QWidget* window);

// Makes `buttons` (checkable) a choice of one: pressing the chosen one keeps it, the arrow keys
// move the choice, Tab stops only at the chosen one, and a screen reader reads radio buttons, in
// a group called `name` when one is given (their box holds nothing else).
QButtonGroup* choiceOfOne(const QList<QPushButton*>& buttons, const QString& name = {});

// Makes the cards (TapCards) inside `list` one Tab stop: Tab stops at one card (the last one
// the focus was on, else the first) and the controls on it, and Up, Down, Home and End move
// between the cards in reading order.
void cardList(QWidget* list);
