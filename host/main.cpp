#include <QApplication>

#include "host/run_host.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The host window decides when the program ends (closing it quits); dialogs never do.
  QApplication::setQuitOnLastWindowClosed(false);
  return RunHost();
}
