#include <QApplication>

#include "host/quit_after_first_paint.h"
#include "host/run_host.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The host window decides when the program ends (closing it quits); dialogs never do.
  QApplication::setQuitOnLastWindowClosed(false);
  // The start-up benchmark ends the program after its first painted frame.
  QuitAfterFirstPaint quitHook;
  if (qEnvironmentVariableIsSet("VELMORA_QUIT_AFTER_FIRST_PAINT")) app.installEventFilter(&quitHook);
  return RunHost();
}
