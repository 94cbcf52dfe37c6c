#pragma once

// Sharing on the desktop: the user saves the files where they choose. Channel "velmora/share":
//   shareFiles {files: [{name, data (base64)} or {name, path}]}
//     -> true when saved, false when the user cancelled
// One file goes through a save dialog that suggests its name; several go into a folder the
// user picks. Names are always cleaned first, so no name can lead outside the chosen folder.

#include <QString>
#include <functional>

#include "platform/embedding/engine.h"

class QWidget;

namespace velmora::plugins {

// Both call done once with the chosen path, or an empty text when cancelled.
using SaveFileDialog = std::function<void(const QString& suggestedPath, QWidget* parent,
                                          std::function<void(QString)> done)>;
using FolderDialog = std::function<void(const QString& startFolder, QWidget* parent,
                                        std::function<void(QString)> done)>;

void registerSharing(velmora::embedding::PluginRegistrar* registrar);
// Replace the system dialogs (tests); empty functions restore them.
void setShareDialogs(SaveFileDialog saveFile, FolderDialog folder);
// A plain file name: no folder parts, no characters file systems reserve, never empty.
QString cleanFileName(const QString& name);

}  // namespace velmora::plugins
