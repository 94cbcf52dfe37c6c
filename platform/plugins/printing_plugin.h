#pragma once

// The system print dialog for finished PDF bytes, on the channel "velmora/printing":
//   printPdf {name, pdf (base64)} -> true when printed, false when the dialog was cancelled
// The pages keep the size the document was built with; the job carries the given name.

#include <functional>

#include "platform/embedding/engine.h"

class QPrinter;
class QWidget;

namespace velmora::plugins {

// Shows the dialog for the printer and calls done once: true to print, false when cancelled.
using PrintDialog =
    std::function<void(QPrinter* printer, QWidget* parent, std::function<void(bool)> done)>;

void registerPrinting(velmora::embedding::PluginRegistrar* registrar);
// Replaces the system dialog (tests); an empty function restores it.
void setPrintDialog(PrintDialog dialog);

}  // namespace velmora::plugins
