#pragma once

#include <QList>
#include <functional>

class QAbstractButton;
class QWidget;

// The arrow keys in a choice of one (a button group of which one is chosen, segments, period
// chips, grades and other chips marked with a "choiceGroup" property): Left and Up choose the
// one before, Right and Down the one after (round the ends), Home and End the first and the last.
// The focus goes with the choice, also when choosing rebuilds the screen, and a screen reader is
// told which one is now chosen; Space and Return keep the focus on the choice they press. With
// nothing chosen yet the arrow keys only move the focus. A button with the "ownArrowKeys"
// property answers the keys itself.
void installChoiceKeys();

// The shown buttons of the choice of one `b` is in, in reading order (top to bottom, left to
// right): an exclusive button group's, or those beside it with the same "choiceGroup" property.
// Empty when it is in none: page tabs (choosing one opens a page) and buttons that answer the
// arrow keys themselves are in none.
QList<QAbstractButton*> choiceGroupOf(QAbstractButton* b);

// Whether a choice's button is the chosen one: checked, or shown chosen (its "selected" property).
bool choiceChosen(const QAbstractButton* b);

// Runs `change`, which may rebuild the screen, without the focus first falling on whatever
// follows the control that has it (a rebuild hides that control), then gives the focus to what
// `find` returns (a control shown, or added to a shown page) and tells a screen reader it is
// chosen. Nothing found: the focus is left to the
// window's own rules.
void chooseKeepingFocus(const std::function<void()>& change, const std::function<QWidget*()>& find);

// Shown, or about to be: a widget just added to a shown page is shown on the next turn of the
// loop (one hidden on purpose, as a rebuild hides what it replaces, is not).
bool shownOrShowing(const QWidget* w);
