#pragma once

// Start-up: opens the store at `storePath` (refused while another copy of the application holds
// it), loads the records the first screen shows, sets the cloud push as the after-save hook, and
// returns the root view to hand to the engine, built as a child of `parent` (the engine's view)
// when one is given. After its first frame the cloud starts (not awaited), the rest of the
// history is read and the first-run steps begin. When the store cannot be opened the root view
// shows why instead, and nothing is loaded or saved.

#include <QString>

class QWidget;

QWidget* startApplication(const QString& storePath, QWidget* parent = nullptr);
