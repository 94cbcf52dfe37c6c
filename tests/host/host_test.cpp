#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QLibrary>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <optional>

#include "host/host_window.h"
#include "host/quit_after_first_paint.h"
#include "host/quit_signals.h"
#include "host/run_host.h"
#include "platform/embedding/app_entry.h"
#include "platform/embedding/channel.h"

using velmora::embedding::AppContext;
using velmora::embedding::ChannelReply;
using velmora::embedding::EngineProject;
using velmora::embedding::Json;

namespace {

// The expected rects scale the origin and the 1280x720 size by dpi/96 and truncate, with right and
// bottom being the origin plus the scaled size: at 168 dpi the origin is 17 (17.5 truncated) and
// right is 17 + 2240 = 2257.
TEST(ScaleWindowRectTest, ScalesOriginAndSizeByMonitorDpi) {
  struct Case {
    int dpi;
    Rect rect;
  };
  const Case cases[] = {
      {96, {10, 10, 1290, 730}},
      {120, {12, 12, 1612, 912}},  // 12.5 truncates to 12
      {144, {15, 15, 1935, 1095}},
      {168, {17, 17, 2257, 1277}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const Rect r = ScaleWindowRect({10, 10}, {1280, 720}, c.dpi);
    EXPECT_EQ(r.left, c.rect.left);
    EXPECT_EQ(r.top, c.rect.top);
    EXPECT_EQ(r.right, c.rect.right);
    EXPECT_EQ(r.bottom, c.rect.bottom);
  }
}

// The expected rects treat frame as left, top, right and bottom margins that must also lie inside
// the area. In the frame case, left becomes 0 + 1 and right 1280 - 1 = 1279, and the top moves
// from 10 to 20 so the 20 px top margin fits, keeping the 720 height (bottom 740). An empty area
// leaves the window unchanged.
TEST(FitWindowRectTest, KeepsAWindowThatFitsElseFitsItIntoTheArea) {
  struct Case {
    const char* what;
    Rect window, area, frame, fitted;
  };
  const Case cases[] = {
      {"room enough", {11, 30, 1291, 750}, {0, 0, 1920, 1080}, {1, 20, 1, 5}, {11, 30, 1291, 750}},
      {"10 px over a 1280-wide screen",
       {10, 10, 1290, 730},
       {0, 0, 1280, 800},
       {},
       {0, 10, 1280, 730}},
      {"with the frame", {10, 10, 1290, 730}, {0, 0, 1280, 800}, {1, 20, 1, 5}, {1, 20, 1279, 740}},
      {"taller than the area", {10, 10, 1290, 730}, {0, 0, 700, 600}, {}, {0, 0, 700, 600}},
      {"below a top panel", {10, 10, 1290, 730}, {0, 30, 1280, 800}, {}, {0, 30, 1280, 750}},
      {"no area", {10, 10, 1290, 730}, {}, {}, {10, 10, 1290, 730}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect r = FitWindowRect(c.window, c.area, c.frame);
    EXPECT_EQ(r.left, c.fitted.left);
    EXPECT_EQ(r.top, c.fitted.top);
    EXPECT_EQ(r.right, c.fitted.right);
    EXPECT_EQ(r.bottom, c.fitted.bottom);
  }
}

// Null, empty, and any text holding a lone or trailing surrogate all give an empty result rather
// than a partial one. Text longer than the limit is cut to 32767 bytes.
TEST(WideToUtf8Test, ConvertsOrGivesEmpty) {
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(WideToUtf8(u""), "");
  EXPECT_EQ(WideToUtf8(u"--flag=ü €"), "--flag=\xC3\xBC \xE2\x82\xAC");
  EXPECT_EQ(WideToUtf8(u"\U0001F697"), "\xF0\x9F\x9A\x97");
  const char16_t high_alone[] = {u'a', 0xD800, u'b', 0};
  const char16_t low_alone[] = {0xDC00, 0};
  const char16_t high_at_end[] = {u'a', 0xDBFF, 0};
  EXPECT_EQ(WideToUtf8(high_alone), "");
  EXPECT_EQ(WideToUtf8(low_alone), "");
  EXPECT_EQ(WideToUtf8(high_at_end), "");
  std::u16string long_text(40000, u'x');
  EXPECT_EQ(WideToUtf8(long_text.c_str()).size(), 32767u);
}

EngineProject TestProject(const char* entry = "") {
  EngineProject project;
  project.appLibraryPath = QStringLiteral(TEST_APP);
  project.entrypoint = QString::fromUtf8(entry);
  project.entrypointArguments = {"--one", "zwei \xC3\xBC"};
  return project;
}

// Resolving by path finds the library the engine already loaded, so these getters read the same
// globals the entry function set.
template <typename F>
F TestAppFunction(const char* name) {
  return reinterpret_cast<F>(QLibrary(QStringLiteral(TEST_APP)).resolve(name));
}

TEST(HostWindowTest, ShowsTheEmbeddedViewOnlyAfterTheFirstFrame) {
  HostWindow window(TestProject());
  ASSERT_TRUE(window.Open(QStringLiteral("Velmora by Stavenor"), {10, 10}, {1280, 720}));
  QWidget* native = window.GetHandle();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->windowTitle(), "Velmora by Stavenor");
  EXPECT_EQ(native->geometry(), QRect(10, 10, 1280, 720));  // offscreen: 96 dpi

  auto* view = window.view_controller()->view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), native);
  EXPECT_EQ(view->geometry(), native->rect());

  // The application hands over its root only after its start-up step.
  QTest::qWait(20);
  EXPECT_FALSE(native->isVisible());
  EXPECT_EQ(view->root(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return native->isVisible(); }, 3000));
  ASSERT_NE(view->root(), nullptr);
  EXPECT_EQ(view->root()->objectName(), "testRoot");
  EXPECT_GE(view->framesRendered(), 1);
  EXPECT_TRUE(view->root()->isVisible());

  // The view follows the window's size, down to the least size its root works at.
  native->resize(900, 600);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 900, 600));
  native->resize(200, 100);
  EXPECT_EQ(native->size(), QSize(320, 240));
  EXPECT_EQ(view->geometry(), QRect(0, 0, 320, 240));
  native->resize(900, 600);

  // Reads back the context the entry function stored, to see what the engine passed it.
  AppContext* context = TestAppFunction<AppContext* (*)()>("test_app_context")();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->arguments(), (QStringList{"--one", "zwei ü"}));
  EXPECT_TRUE(QDir(context->assetsPath()).isAbsolute());
  EXPECT_EQ(context->rootParent(), view);  // a root can be built in its place
  // A message sent from the entry, before registration, reached the URL plugin.
  const QString* first = TestAppFunction<const QString* (*)()>("test_app_first_reply")();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !first->isEmpty(); }, 2000));
  EXPECT_EQ(*first, "unsupported-url");

  // Closing the window ends the engine (and the view with it).
  QPointer<QWidget> view_alive(view);
  // Teardown must be synchronous: right after close() the handle and the controller are null, and
  // the guarded view pointer has been cleared.
  native->close();
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_EQ(window.view_controller(), nullptr);
  EXPECT_TRUE(view_alive.isNull());
}

// The at-once entry sets its root before the view is embedded. A next-frame callback must still
// fire exactly once across two forced redraws; the 30 ms wait after the second redraw is there to
// catch a repeat.
TEST(HostWindowTest, FrameCallbacksRunOnceEvenWhenTheRootCameAtOnce) {
  HostWindow window(TestProject("velmora_app_main_at_once"));
  ASSERT_TRUE(window.Open(QStringLiteral("t"), {10, 10}, {320, 200}));
  // Even with the root present from the start, the window is still hidden right after Open.
  EXPECT_FALSE(window.GetHandle()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.GetHandle()->isVisible(); }, 3000));

  int calls = 0;
  auto* controller = window.view_controller();
  controller->engine()->setNextFrameCallback([&] { ++calls; });
  controller->forceRedraw();
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
  controller->forceRedraw();
  QTest::qWait(30);
  EXPECT_EQ(calls, 1);
}

// Destroying the HostWindow must take its window off screen before the root widget is deleted. The
// root's destroyed signal records visibility at that moment, and the optional stays empty if the
// root is never destroyed.
TEST(HostWindowTest, DestroyedWindowLeavesTheScreenBeforeItsContentGoes) {
  auto window = std::make_unique<HostWindow>(TestProject("velmora_app_main_at_once"));
  ASSERT_TRUE(window->Open(QStringLiteral("t"), {10, 10}, {320, 200}));
  QPointer<QWidget> native = window->GetHandle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return native->isVisible(); }, 3000));
  std::optional<bool> shownWhenRootWent;
  QObject::connect(window->view_controller()->view()->root(), &QObject::destroyed,
                   [&] { shownWhenRootWent = native && native->isVisible(); });
  window.reset();
  EXPECT_EQ(shownWhenRootWent, std::optional<bool>(false));
  EXPECT_TRUE(native.isNull());
}

TEST(HostWindowTest, RegistersAllSevenPlugins) {
  HostWindow window(TestProject());
  ASSERT_TRUE(window.Open(QStringLiteral("t"), {10, 10}, {320, 200}));
  auto* messenger = window.view_controller()->engine()->messenger();
  for (const char* channel :
       {"velmora/file_picker", "velmora/cloud_core", "velmora/cloud_firestore",
        "velmora/cloud_auth", "velmora/printing", "velmora/url_launcher", "velmora/share"})
    EXPECT_TRUE(messenger->hasHandler(QString::fromUtf8(channel))) << channel;

  // The cloud client (and gRPC under it) is loaded only by the first message on its channels.
  auto loaded = [](const char* library) {
    // RTLD_NOLOAD returns a handle only when the library is already in the process, and loads
    // nothing. The dlclose balances the reference this probe took.
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
  };
  EXPECT_FALSE(loaded("libvelmora_cloud.so"));
  EXPECT_FALSE(loaded("libgrpc.so.29"));

  // Then the cloud bridges answer, on every cloud channel; options without a project are
  // refused.
  auto reply = QCoro::waitFor(messenger->invoke("velmora/cloud_core", "initializeApp", {}));
  EXPECT_EQ(reply.errorCode(), "invalid-argument");
  EXPECT_TRUE(loaded("libvelmora_cloud.so"));
  // No app was initialized, so the other cloud channels answer no-app.
  for (const char* channel : {"velmora/cloud_auth", "velmora/cloud_firestore"}) {
    reply = QCoro::waitFor(messenger->invoke(channel, "currentUser", {}));
    EXPECT_EQ(reply.errorCode(), "no-app") << channel;
  }
}

TEST(HostWindowTest, FailsWhenTheEngineCannotStart) {
  struct Case {
    const char* name;
    QString library;
    const char* entry;
  };
  // The three failures are a library path that does not exist, an entry name the library does not
  // export, and an entry returning the non-zero code 3.
  const Case cases[] = {
      {"missing library", QStringLiteral("data/no-such-app.so"), ""},
      {"no entry", QStringLiteral(TEST_APP), "no_such_entry"},
      {"entry fails", QStringLiteral(TEST_APP), "velmora_app_main_failing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineProject project = TestProject(c.entry);
    project.appLibraryPath = c.library;
    auto window = std::make_unique<HostWindow>(project);
    EXPECT_FALSE(window->Open(QStringLiteral("t"), {10, 10}, {320, 200}));
    // A controller may or may not exist after a failed Open, but it must hold no engine.
    EXPECT_EQ(window->view_controller() ? window->view_controller()->engine() : nullptr, nullptr);
    QPointer<QWidget> native(window->GetHandle());
    window.reset();
    EXPECT_TRUE(native.isNull());  // destroying the object ends its window
  }
}

// The benchmark's hook ends the loop once the first frame is painted, before work queued while
// painting (what a program leaves for after its first frame) runs.
TEST(QuitAfterFirstPaintTest, EndsTheLoopAfterTheFirstFrameBeforeLaterWork) {
  class Window : public QWidget {
   public:
    bool laterRan = false;

   protected:
    void paintEvent(QPaintEvent*) override {
      // This zero-delay timer stands for work queued while painting. The hook must end exec before
      // it fires.
      QTimer::singleShot(0, this, [this] { laterRan = true; });
    }
  } window;
  QuitAfterFirstPaint hook;
  qApp->installEventFilter(&hook);
  window.resize(200, 100);
  window.show();
  EXPECT_EQ(QCoreApplication::exec(), 0);
  // Removed so that later loops in this process are not ended by it.
  qApp->removeEventFilter(&hook);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.laterRan);
}

// SIGTERM, SIGINT and SIGHUP reach the loop as one quit, however many arrive; once the watcher is
// gone the signals have their default action again.
TEST(QuitOnSignalsTest, EachSignalQuitsOnceFromTheLoop) {
  // Each signal gets a fresh watcher in its own scope, so the restored default handler is checked
  // after every destruction.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    int quits = 0;
    {
      QuitOnSignals watcher([&] {
        ++quits;
        // Exit is delayed 20 ms so the second raised signal arrives while the loop is still
        // running; it must not produce a second call.
        QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
      });
      QTimer::singleShot(0, [signal] {
        std::raise(signal);
        std::raise(signal);  // a second one while quitting
      });
      EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    EXPECT_EQ(quits, 1) << signal;
    // Passing a null new action to sigaction reads the current handler without changing it.
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
}

}  // namespace
