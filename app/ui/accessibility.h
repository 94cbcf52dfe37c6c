#pragma once

// What a screen reader (and anything else reading the accessibility tree) is told about the
// application's own controls: a tappable card is a button named by its texts; an icon-only
// button is named by its tooltip; a checkable button is a page tab (with the "navTab" property),
// a radio button (in a choice of one: an exclusive group, or chips and grades marked with one
// "choiceGroup" property) or a check box, and pressing it clicks it as a tap does;
// a button's menu is its child, so the menu's entries are in the tree; a dropdown is named by
// what it asks for and holds the item it shows as its value and text; a tab bar's tabs say which
// is selected; a chip shown chosen (its "selected" property) is checked and a card that opens a
// section (its "expanded" property) expanded or collapsed; an icon glyph is a nameless graphic
// rather than a private-use character read out as text. A menu closes when an entry is chosen
// through the tree. Tab follows reading order (reading_order.h), the arrow keys move a choice of
// one with its focus (choice_keys.h), and the focus ring shows where the keyboard is
// (focus_ring.h).
void installAccessibility();

class QString;
class QWidget;

// Names the controls of one row of a list with the row (`row`: "Recommended job 2") before what
// they are ("Recommended job 2: Concern"), so that controls repeated on every row say which one
// they act on. Called again whenever the row's place or its controls' texts change.
void nameWithRow(QWidget* rowWidget, const QString& row);

// Whether a control may act now on what comes through the accessibility tree (a press, a toggle,
// text written into it): not while a modal dialog it is no part of is up. Mouse and keys are kept
// from the windows under a modal dialog by Qt; the tree's actions reach widgets directly, so every
// action of the tree asks this first.
bool reachable(const QWidget* w);

// Names the box holding a choice of one by what it chooses ("Keys left", "Payment method"): a
// group a screen reader names with each choice the focus comes to. Called before the box is shown.
void nameChoiceBox(QWidget* box, const QString& name);
