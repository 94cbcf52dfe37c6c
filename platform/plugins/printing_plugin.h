#pragma once

// The system print dialog for finished PDF bytes, on the channel "velmora/printing":
//   printPdf {name, pdf (base64)} -> true when printed, false when the dialog was cancelled
// The pages keep the size the document was built with; the job carries the given name.

#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "platform/embedding/engine.h"

class QPrinter;
class QWidget;

namespace velmora::plugins {

// Shows the dialog for the printer and calls done once: true to print, false when cancelled.
using PrintDialog =
    std::function<void(QPrinter* printer, QWidget* parent, std::function<void(bool)> done)>;

// The pages typed into the dialog's "Pages" field for a document of `count` pages: single pages
// and ranges between commas ("1-3, 5"), "N-" running to the last page. Text that names no page
// of the document (junk, page 0, a range written backwards, a page past the end) is refused with
// the reason, never printed whole or cut to the pages there are.
struct PageChoice {
  std::vector<std::pair<int, int>> ranges;  // from 1, inclusive, as typed
  QString refusal;                          // why nothing is printed; empty when the pages stand
};
PageChoice pageChoice(const QString& typed, int count);

void registerPrinting(velmora::embedding::PluginRegistrar* registrar);
// Replaces the system dialog (tests); an empty function restores it.
void setPrintDialog(PrintDialog dialog);

}  // namespace velmora::plugins
