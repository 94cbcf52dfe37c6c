#pragma once

#include <QString>

// The application's keyboard conventions, kept in one place for every window: a dialog takes
// the focus when it opens (its first field, else its default button, else its first control) and
// Return presses its default button, the filled one unless it names another; when a dialog
// closes, the control that opened it has the focus again; a focused control that a rebuild
// replaces or hides hands the focus to its like in the same place (or the nearest control
// there); Return presses a focused button as Space does; and a bare scroll area, which has
// no name to be read, is no Tab stop. A stand-in for the focus is never a control that removes,
// deletes or restores, and a confirmation's default answer is never one. A pushed page takes the
// focus on its first field (or control) and hands it back to its opener when it goes; Ctrl+F
// goes to the page's search field.
// Where the program places the focus is this one rule, on every screen: after an Add (any
// button that adds, pressed by key, mouse or screen reader, also one that asks first in a
// dialog), the first text field of what it added, its prefilled text selected so that typing
// replaces it; after a remove, a text field of the neighbour (or the list's Add), the caret at
// the end and nothing selected; on opening a page or tab, a control that acts on nothing. It
// never lands on a control that acts (see `acts`), and never selects typed text.
void installKeyboardFocus();

class QWidget;
// A control the Tab key stops at now: shown, enabled and taking the focus by Tab.
bool isTabStop(const QWidget* w);

// A control whose press removes, deletes or restores something (by its name, its text or its
// tooltip, also after the name of its row: "Concern 2: Remove"; or marked with the property
// "harmful"): pressed on purpose only, never given the focus in place of another.
bool isHarmful(const QWidget* w);

// A control whose press adds a row or a record: named "Add ...", an object name "add...", or
// marked with the property "adds".
bool isAdding(const QWidget* w);

// A control that a key changes the record with though it neither adds nor removes: a drop-down
// (a letter picks another entry), a chip that turns something on or off (the property "chip"),
// "Assign ..." and "Start with ...".
bool changesOnKey(const QWidget* w);

// A control whose press changes the records at once: it removes, deletes or restores (also one
// that asks first), adds, changes on a key (above), or is marked with the property "acts". When
// the focus has to move without the user, it never lands on one of these: only a person's own
// key or click does.
bool acts(const QWidget* w);

// Gives the focus to the first control of `area` a keyboard user starts at, scrolled into view:
// its first field when `fieldFirst`, else its first control at the top, never one that acts.
// Returns the control, or null when `area` has none (the focus then stays where it is) or is not
// shown yet (a control just added: it takes the focus once its layout shows it).
QWidget* focusFirstIn(QWidget* area, bool fieldFirst = true);

// The page stack tells when a page comes on top and when one goes: the focus goes into the page
// that came, and back to the control that opened the one that went.
void pageShown(QWidget* page);
void pageGone(QWidget* page, QWidget* nowOnTop);

// True while an arrow key is being handled: a choice it moves keeps the focus where it is.
bool arrowKeyBeingHandled();

// The page a widget is on (a child of the page stack), else its window.
QWidget* placeOf(QWidget* w);
// What a screen reader says a widget is called.
QString nameOf(QWidget* w);
