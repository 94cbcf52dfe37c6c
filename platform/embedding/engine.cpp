/*
 * Loads the application library, checks that it exports its entry function, and later calls that
 * entry with a context that gives the application the messenger, the assets path, the arguments
 * and the view to fill. Engine::create returns an engine only when the library loads and has the
 * entry. ViewController then sizes a View, calls Engine::run, and destroys both again when the
 * entry does not return 0. Frames are coalesced: scheduleFrame marks a frame pending and queues at
 * most one zero-delay timer, and renderFrame emits frameRendered, which runs and empties the
 * engine's next-frame callbacks.
 */
#include "platform/embedding/engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLibrary>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <limits>

#include "platform/embedding/app_entry.h"
#include "platform/embedding/channel.h"

namespace velmora::embedding {

namespace {

// Absolute paths are only normalised; relative ones are joined to the executable's folder, so
// "data" means the same folder whatever the working directory is.
QString resolve(const QString& path) {
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(path));
}

}  // namespace

class Engine::Context : public AppContext {
 public:
  explicit Context(Engine* engine) : engine_(engine) {}
  Messenger* messenger() override { return engine_->messenger(); }
  // Ownership of root passes here in both branches: the view keeps it, or it is deleted when the
  // view is gone or was never set.
  void setRootWidget(QWidget* root) override {
    if (engine_->view_)
      engine_->view_->setRoot(root);
    else
      delete root;
  }
  QString assetsPath() const override { return engine_->assetsPath_; }
  QWidget* rootParent() const override { return engine_->view_; }
  QStringList arguments() const override { return engine_->arguments_; }

 private:
  Engine* engine_;
};

PluginRegistrar::PluginRegistrar(QString pluginName, Messenger* messenger,
                                 std::function<QWidget*()> view)
    : name_(std::move(pluginName)), messenger_(messenger), view_(std::move(view)) {}

std::unique_ptr<Engine> Engine::create(const EngineProject& project) {
  std::unique_ptr<Engine> engine(new Engine);
  engine->assetsPath_ = resolve(project.assetsPath);
  engine->entryName_ =
      project.entrypoint.isEmpty() ? QStringLiteral(VELMORA_APP_ENTRY_NAME) : project.entrypoint;
  for (const std::string& a : project.entrypointArguments)
    engine->arguments_.append(QString::fromUtf8(a.data(), qsizetype(a.size())));

  const QString libraryPath = resolve(project.appLibraryPath);
  // Never unloaded: objects and statics of the application may outlive the engine.
  engine->library_ = std::make_unique<QLibrary>(libraryPath);
  if (!engine->library_->load()) {
    std::fprintf(stderr, "velmora: cannot start the application: %s\n",
                 qPrintable(engine->library_->errorString()));
    return nullptr;
  }
  // Resolving the entry here only refuses a library without it early; run() resolves it again to
  // call it.
  if (!engine->library_->resolve(engine->entryName_.toUtf8().constData())) {
    std::fprintf(stderr, "velmora: %s has no entry %s\n", qPrintable(libraryPath),
                 qPrintable(engine->entryName_));
    return nullptr;
  }
  engine->messenger_ = std::make_unique<Messenger>();
  engine->context_ = std::make_unique<Context>(engine.get());
  return engine;
}

Engine::~Engine() {
  // Drops the frameRendered connection whose lambda captures this, so a view that outlives the
  // engine cannot call into a destroyed engine.
  if (view_) QObject::disconnect(view_, nullptr, nullptr, nullptr);
}

PluginRegistrar* Engine::registrarForPlugin(const QString& pluginName) {
  // operator[] inserts an empty pointer for a new name, so the first call creates the registrar
  // and later calls return that same one; its view lambda asks the engine each time, giving null
  // before run.
  auto& registrar = registrars_[pluginName];
  if (!registrar)
    registrar = std::make_unique<PluginRegistrar>(pluginName, messenger(),
                                                  [this]() -> QWidget* { return view(); });
  return registrar.get();
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
  // Empty callbacks are dropped, so the frame handler never calls an empty std::function.
  if (!callback) return;
  frameCallbacks_.push_back(std::move(callback));
  // Without a view no frame is requested; the callback waits for the first frame rendered later.
  if (view_) view_->scheduleFrame();
}

void Engine::reloadSystemFonts() {
  if (view_) view_->scheduleFrame();
}

bool Engine::run(View* view) {
  view_ = view;
  QObject::connect(view, &View::frameRendered, view, [this] {
    // The list is moved out before the calls, so a callback that registers another one adds it for
    // the next frame instead of the current one; clear() makes the moved-from vector certainly
    // empty.
    auto callbacks = std::move(frameCallbacks_);
    frameCallbacks_.clear();
    for (auto& callback : callbacks) callback();
  });
  auto entry =
      reinterpret_cast<VelmoraAppEntry>(library_->resolve(entryName_.toUtf8().constData()));
  // A missing entry counts as -1, and any nonzero result makes ViewController discard the engine
  // and the view.
  const int result = entry ? entry(context_.get()) : -1;
  if (result != 0) {
    std::fprintf(stderr, "velmora: the application did not start (%d)\n", result);
    return false;
  }
  return true;
}

View::View(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  // No margins or spacing, so the root widget fills the whole view.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Together with the focus proxy set in setRoot, focus given to the view goes to the root widget.
  setFocusPolicy(Qt::StrongFocus);
}

void View::setRoot(QWidget* root) {
  // Installing the current root again is a no-op; otherwise the old root would be deleted while it
  // is being installed.
  if (root == root_) return;
  delete root_.data();
  root_ = root;
  if (!root) return;
  layout()->addWidget(root);
  setFocusProxy(root);
  // A frame requested before any root existed stayed pending in scheduleFrame; it is queued now.
  if (framePending_) scheduleFrame();
}

void View::scheduleFrame() {
  framePending_ = true;
  // The pending flag is kept even without a root; frameQueued_ makes repeated calls in one turn of
  // the loop queue a single timer, so three calls give one frame.
  if (!root_ || frameQueued_) return;
  frameQueued_ = true;
  QTimer::singleShot(0, this, [this] { renderFrame(); });
}

void View::renderFrame() {
  // Cleared first, so a scheduleFrame made from a frameRendered handler can queue a new timer.
  frameQueued_ = false;
  if (!root_ || !framePending_) return;
  framePending_ = false;
  if (isVisible()) {
    repaint();
  } else {
    // The window is still hidden: polish and lay the view out now, so that it paints at once
    // when it shows. Painting happens then, once; rendering into a hidden buffer first would
    // draw the whole first frame twice.
    ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout()) layout()->activate();
  }
  ++frames_;
  Q_EMIT frameRendered();
}

ViewController::ViewController(int width, int height, std::unique_ptr<Engine> engine,
                               QWidget* parent)
    : engine_(std::move(engine)) {
  if (!engine_) return;
  auto* view = new View(parent);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Width and height are physical pixels: 1600×1200 at a ratio of 2 gives an 800×600 widget, and a
  // width of 1 at a ratio of 2 truncates to 0, which qMax raises to 1.
  const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
  view->resize(qMax(1, int(width / ratio)), qMax(1, int(height / ratio)));
  view_ = view;
  if (!engine_->run(view)) {
    engine_.reset();
    delete view;
  }
}

ViewController::~ViewController() {
  // The view goes first: the application's widgets may still reach the engine's channels.
  delete view_.data();
  engine_.reset();
}

void ViewController::forceRedraw() {
  if (view_) view_->scheduleFrame();
}

bool ViewController::handleTopLevelWindowEvent(QEvent* event) {
  Q_UNUSED(event);
  // No event is ever consumed here; the top-level window always handles its events itself.
  return false;
}

int monitorDpi(QPoint point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  // Outside every screen, the screen with the nearest rectangle is used: a point 50 pixels right
  // of a screen's edge and within its height is 2500 away squared; qint64 keeps the squares from
  // overflowing.
  if (!screen) {
    qint64 best = std::numeric_limits<qint64>::max();
    for (QScreen* s : QGuiApplication::screens()) {
      const QRect g = s->geometry();
      const qint64 dx = qMax(0, qMax(g.left() - point.x(), point.x() - g.right()));
      const qint64 dy = qMax(0, qMax(g.top() - point.y(), point.y() - g.bottom()));
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        screen = s;
      }
    }
  }
  // With no screens at all the answer is 96, a scale of 1; a ratio of 1.5 gives 144.
  if (!screen) return 96;
  return qRound(96.0 * screen->devicePixelRatio());
}

}  // namespace velmora::embedding
