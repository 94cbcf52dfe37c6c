#pragma once

// The open-file dialog on the channel "velmora/file_picker":
//   openFile {typeGroups: [{label, mimeTypes, extensions}]}  -> path, or null when cancelled
//   pickImages {maxWidth, quality}                           -> [paths], empty when cancelled
//   pickVideo {}                                             -> path, or null when cancelled

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/embedding/engine.h"

class QWidget;

namespace velmora::plugins {

struct OpenFileRequest {
  QString title;
  QString startFolder;
  QStringList nameFilters;  // "Images (*.png *.PNG)"
  bool multiple = false;
};

// Shows the dialog and calls done once with the chosen paths (none when cancelled).
using OpenFileDialog = std::function<void(const OpenFileRequest& request, QWidget* parent,
                                          std::function<void(QStringList)> done)>;

void registerFilePicker(velmora::embedding::PluginRegistrar* registrar);
// Replaces the system dialog (tests); an empty function restores it.
void setOpenFileDialog(OpenFileDialog dialog);
// "Label (*.ext ...)" from a type group; extensions or MIME types give the patterns.
QString nameFilter(const QString& label, const QStringList& mimeTypes,
                   const QStringList& extensions);

}  // namespace velmora::plugins
