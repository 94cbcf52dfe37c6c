#pragma once

// The application's keyboard conventions, kept in one place for every window: a dialog takes
// the focus when it opens (its first field, else its default button, else its first control) and
// Return presses its default button, the filled one unless it names another; when a dialog
// closes, the control that opened it has the focus again; a focused control that a rebuild
// replaces or hides hands the focus to its like in the same place (or the nearest control
// there); Return presses a focused button as Space does; and a bare scroll area, which has
// no name to be read, is no Tab stop.
void installKeyboardFocus();

class QWidget;
// A control the Tab key stops at now: shown, enabled and taking the focus by Tab.
bool isTabStop(const QWidget* w);
