#pragma once

// The engine that runs the application library, its view and the plugin registrars. The host
// creates an engine from a project, hands it to a view controller (which owns it from then
// on), registers the plugins, embeds the view's native window and waits for the first frame.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/embedding/export.h"

class QEvent;
class QLibrary;

namespace velmora::embedding {

class Engine;
class Messenger;

// Paths are relative to the executable's folder unless absolute.
struct EngineProject {
  QString assetsPath = QStringLiteral("data");
  QString appLibraryPath = QStringLiteral("data/app.so");
  QString entrypoint;  // empty: the library's default entry
  std::vector<std::string> entrypointArguments;
};

// What a plugin receives when it registers: its channels and the view for dialog parents.
class VELMORA_EMBEDDING_EXPORT PluginRegistrar {
 public:
  PluginRegistrar(QString pluginName, Messenger* messenger, std::function<QWidget*()> view);
  const QString& pluginName() const { return name_; }
  Messenger* messenger() const { return messenger_; }
  // The view's native window, the parent for dialogs; null while there is no view.
  QWidget* view() const { return view_ ? view_() : nullptr; }

 private:
  QString name_;
  Messenger* messenger_;
  std::function<QWidget*()> view_;
};

class View;

class VELMORA_EMBEDDING_EXPORT Engine {
 public:
  // Resolves the project's paths; null when the application library is missing or lacks
  // its entry (the reason goes to standard error).
  static std::unique_ptr<Engine> create(const EngineProject& project);
  ~Engine();

  Messenger* messenger() const { return messenger_.get(); }
  // One registrar per plugin name, kept for the engine's life.
  PluginRegistrar* registrarForPlugin(const QString& pluginName);
  // Runs once, after the next frame the view renders.
  void setNextFrameCallback(std::function<void()> callback);
  void reloadSystemFonts();
  View* view() const { return view_; }
  const QString& assetsPath() const { return assetsPath_; }

 private:
  friend class ViewController;
  class Context;
  Engine() = default;
  bool run(View* view);

  QString assetsPath_;
  QString entryName_;
  QStringList arguments_;
  std::unique_ptr<QLibrary> library_;
  std::unique_ptr<Messenger> messenger_;
  std::unique_ptr<Context> context_;
  std::map<QString, std::unique_ptr<PluginRegistrar>> registrars_;
  QPointer<View> view_;
  std::vector<std::function<void()>> frameCallbacks_;
};

// The engine's view: a plain widget that the application's root widget fills.
class VELMORA_EMBEDDING_EXPORT View : public QWidget {
  Q_OBJECT
 public:
  explicit View(QWidget* parent = nullptr);
  void setRoot(QWidget* root);
  QWidget* root() const { return root_; }
  // Asks for a frame; it is rendered on a later turn of the loop once a root exists.
  void scheduleFrame();
  int framesRendered() const { return frames_; }

 Q_SIGNALS:
  void frameRendered();

 private:
  void renderFrame();
  QPointer<QWidget> root_;
  bool framePending_ = false;
  bool frameQueued_ = false;
  int frames_ = 0;
};

class VELMORA_EMBEDDING_EXPORT ViewController {
 public:
  // Takes the engine and runs the application on a new view of width × height physical
  // pixels, made as a child of `parent` when one is given (the window the view is embedded
  // in: what the application builds in the view is then styled once, in its final place).
  // engine() and view() are null when the engine was null or the application could not start.
  ViewController(int width, int height, std::unique_ptr<Engine> engine,
                 QWidget* parent = nullptr);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() const { return engine_.get(); }
  View* view() const { return view_.data(); }
  // The native window to embed: the view widget itself.
  QWidget* nativeWindow() const { return view_.data(); }
  void forceRedraw();
  // The top-level window offers its events here first; true when the view consumed one.
  bool handleTopLevelWindowEvent(QEvent* event);

 private:
  std::unique_ptr<Engine> engine_;
  QPointer<View> view_;
};

// The monitor nearest the given point, in dots per inch, 96 being a scale of 1.
VELMORA_EMBEDDING_EXPORT int monitorDpi(QPoint point);

}  // namespace velmora::embedding
