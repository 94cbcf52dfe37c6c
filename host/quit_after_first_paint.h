#pragma once

// The start-up benchmark's hook: installed on the application, it ends the program once the
// first frame has been painted in a shown window. Header only: the benchmark's bare window
// uses it too.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

class QuitAfterFirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w->window()->isVisible()) {
        done_ = true;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
      }
    }
    return false;
  }

 private:
  bool done_ = false;
};
