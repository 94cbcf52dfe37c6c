// The start-up yardstick: a bare Qt Widgets window showing one line of text, ended after its
// first paint (the same hook the real program has).

#include <QApplication>
#include <QLabel>

#include "host/quit_after_first_paint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QuitAfterFirstPaint hook;
  app.installEventFilter(&hook);
  QLabel label(QStringLiteral("Velmora by Stavenor"));
  label.resize(1280, 720);
  label.show();
  return app.exec();
}
