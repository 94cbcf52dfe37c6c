#pragma once

// The contract between the engine and the application library (data/app.so).
//
// The application library exports one C entry function, VELMORA_APP_ENTRY_NAME. The engine
// loads the library when the view controller is created and calls the entry once, on the UI
// thread, before the event loop turns again; the host's plugins are registered by the time
// any channel message is delivered. The entry may return at once and finish its start-up
// asynchronously (a QCoro task on the one event loop).
//
//   extern "C" VELMORA_APP_ENTRY_EXPORT int velmora_app_main(
//       velmora::embedding::AppContext* context) {
//     ... store context->messenger() for the channel proxies ...
//     context->setRootWidget(new MyRoot);   // now or later, once the data is loaded
//     return 0;
//   }
//
// A non-zero result means the application could not start: the engine reports it and the
// view controller is not created. Nothing of the library is unloaded while the process runs,
// and the context lives as long as the engine.

#include <QtCore/qglobal.h>

#include <QString>
#include <QStringList>

class QWidget;

namespace velmora::embedding {

class Messenger;

class AppContext {
 public:
  virtual ~AppContext() = default;
  // The channels to the platform plugins.
  virtual Messenger* messenger() = 0;
  // The view takes ownership of the root widget and fills itself with it. The first frame is
  // rendered (and the host shows its window) only once a root widget is set. Setting another
  // root replaces and deletes the previous one.
  virtual void setRootWidget(QWidget* root) = 0;
  // The widget the root widget fills. A root made as its child (with its own children made
  // with their final parents) is styled once; one made without a parent is styled again when
  // it is placed, and with an application-wide style sheet that is a second pass over every
  // widget.
  virtual QWidget* rootParent() const = 0;
  // The absolute assets folder ("data" beside the executable): the icon font is there.
  virtual QString assetsPath() const = 0;
  // The launch arguments after the program name (the application ignores them).
  virtual QStringList arguments() const = 0;
};

}  // namespace velmora::embedding

#define VELMORA_APP_ENTRY_NAME "velmora_app_main"
#define VELMORA_APP_ENTRY_EXPORT Q_DECL_EXPORT

extern "C" {
using VelmoraAppEntry = int (*)(velmora::embedding::AppContext* context);
}
