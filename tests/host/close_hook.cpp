// Preloaded into the velmora program by the process tests: when the main window shows, it
// reports what is on screen and then closes the window as a user would.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "platform/embedding/engine.h"

namespace {

class Closer : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Show || done_) return false;
    auto* window = qobject_cast<QWidget*>(object);
    if (!window || !window->isWindow() || window->windowTitle() != "Velmora by Stavenor")
      return false;
    done_ = true;
    auto* view = window->findChild<velmora::embedding::View*>();
    const QRect client = window->geometry();
    std::printf("shown %d %d %d %d frames=%d root=%s\n", client.x(), client.y(), client.width(),
                client.height(), view ? view->framesRendered() : 0,
                view && view->root() ? qPrintable(view->root()->objectName()) : "none");
    std::fflush(stdout);
    QTimer::singleShot(300, window, [window] {
      for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible()) other->close();
      window->close();
    });
    return false;
  }

 private:
  bool done_ = false;
};

void installCloser() { qApp->installEventFilter(new Closer(qApp)); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installCloser)
