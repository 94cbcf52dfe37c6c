#pragma once

#include <QAccessible>
#include <functional>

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

// Tells a screen reader `text` at once: every message a sighted user reads (the bottom message,
// a refusal under a field, an error in a dialog) goes through here. What is told is an object of
// the notification role whose showing state turns on, which a screen reader on AT-SPI speaks as it
// speaks a desktop notification: `context` itself when it is a message widget (markMessage), else
// a notification of its window that is never drawn.
void announce(const QWidget* context, const QString& text);

// Marks `w` (the bottom message) as a message that is itself the notification told: named by its
// text, it is told when it shows and each time announce() is called for it.
void markMessage(QWidget* w);

// Tells the new value of a figure that another control changed (a total, a balance, a count),
// politely: once it has held still for a moment, and only when it differs from what was last
// told for the same `key` ("total:" and the job's id). The first value seen for a key is what
// the screen showed to begin with and is not told.
void announceFigure(const QWidget* context, const QString& key, const QString& text);

// Where the user is: `page` (a page of the window's stack) is now called `where` ("Home",
// "History", a job's title and step). While it is on top the window is named for it, and a change
// is told; pageOnTop() tells it when the page comes on top.
void setPageWhere(QWidget* page, const QString& where);
void pageOnTop(QWidget* page);

// Where the tree's events go once the toolkit has weighed them: a focus event names only the
// control that has the keyboard focus once it has settled, never one on its way out. By default
// the platform's bridge; tests listen here.
void setAccessibleEventSink(std::function<void(QAccessibleEvent*)> sink);
