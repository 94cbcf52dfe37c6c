#pragma once

// Closing the window with changes whose save failed: the save is tried once more, and when it
// fails again the user is asked to try again or to quit without saving. A session that ends
// (the host's quit on a signal) tries once more and quits.

class QWidget;

// Guards the window of `root` for as long as `root` lives.
void guardQuit(QWidget* root);

// The dialog the guard asks with, while one is open (for tests); null otherwise.
QWidget* quitQuestion();
