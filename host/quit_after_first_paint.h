#pragma once

// The start-up benchmark's hook: installed on the application, it ends the program once the
// first frame has been painted in a shown window. The loop stops on its next turn, ahead of
// anything queued meanwhile: what a program leaves for after its first frame is not part of its
// start-up. Header only: the benchmark's bare window uses it too.

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

class QuitAfterFirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w->window()->isVisible()) {
        done_ = true;
        // Delivered after the paint, first among the queued events.
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
      }
    }
    return false;
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    QCoreApplication::exit(0);
    QCoreApplication::removePostedEvents(nullptr);
    return true;
  }

 private:
  bool done_ = false;
};
