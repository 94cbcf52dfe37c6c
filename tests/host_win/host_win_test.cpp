// The Windows host's window, engine and plugin wiring, in-process under Wine with the
// stand-in embedding library.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/win32/host_window.h"
#include "host/win32/run_host.h"
#include "tests/host_win/import_hook.h"
#include "tests/host_win/win_test_util.h"

using velmora::win32::EngineProject;
using wintest::Events;
using wintest::EventsStartingWith;
using wintest::PumpUntil;
using wintest::ScopedEnvironment;
using wintest::ScopedUserValue;

namespace {

// As checked here, null and empty input give an empty string and valid UTF-16, including surrogate
// pairs, converts exactly. Any unpaired surrogate empties the whole result instead of being
// replaced. For example, U+00FC becomes the two bytes C3 BC.
TEST(WideToUtf8Test, ConvertsOrGivesEmpty) {
  // These are zero-terminated arrays rather than wide literals, because a universal character name
  // for a lone surrogate is ill-formed in C++.
  const wchar_t high_alone[] = {L'a', 0xD800, L'b', 0};
  const wchar_t low_alone[] = {0xDC00, 0};
  const wchar_t high_at_end[] = {L'a', 0xDBFF, 0};
  struct Case {
    const char* name;
    const wchar_t* wide;
    std::string utf8;
  };
  const Case cases[] = {
      {"none", nullptr, ""},
      {"empty", L"", ""},
      {"non-ASCII", L"--flag=\u00FC \u20AC", "--flag=\xC3\xBC \xE2\x82\xAC"},
      {"surrogate pair", L"\U0001F697", "\xF0\x9F\x9A\x97"},
      {"high surrogate alone", high_alone, ""},
      {"low surrogate alone", low_alone, ""},
      {"high surrogate last", high_at_end, ""},
  };
  // Each case's name is streamed into the failure message, so a mismatch says which input failed.
  for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.name;

  // Only the first 32,767 units are converted...
  const std::wstring long_text = std::wstring(32767, L'x') + L"\u00FC\u00FC";
  // The input is 32,767 'x' followed by two U+00FC. The output stops at the cut, so the two
  // trailing characters are dropped and the call still succeeds.
  EXPECT_EQ(WideToUtf8(long_text.c_str()), std::string(32767, 'x'));
  // ... so a pair cut at that point is an unpaired surrogate.
  const std::wstring cut_pair = std::wstring(32766, L'x') + L"\U0001F697";
  // 32,766 'x' followed by a two-unit pair puts the high surrogate at unit 32,767, the last one
  // converted. It is then unpaired, so the whole result is empty.
  EXPECT_EQ(WideToUtf8(cut_pair.c_str()), "");
}

// The project is rooted at "data" with one plain argument and one UTF-8 argument containing a
// space. This lets the tests check that arguments reach the engine unsplit and byte for byte.
EngineProject TestProject() {
  EngineProject project(L"data");
  project.entrypoint_arguments = {"--one", "zwei \xC3\xBC"};
  return project;
}

// Walks one window through its whole life. Open hands the engine the project and creates the view,
// the first frame shows the window, a resize resizes the view, and WM_CLOSE tears everything down.
TEST(HostWindowTest, EmbedsTheViewAndShowsTheWindowOnlyAfterTheFirstFrame) {
  VelmoraStubClearEvents();
  HostWindow window(TestProject());
  ASSERT_TRUE(window.Open(L"Velmora by Stavenor", {10, 10}, {1280, 720}));
  HWND top = window.GetHandle();
  ASSERT_TRUE(IsWindow(top));
  wchar_t title[64];
  GetWindowTextW(top, title, 64);
  EXPECT_STREQ(title, L"Velmora by Stavenor");

  // The engine got the project folder's paths and the arguments.
  const auto events = Events();
  // The stub joins the assets, ICU data and app library paths with '|' and then appends the
  // entrypoint. The entrypoint is empty here, which is why the expected line ends in '|'.
  EXPECT_EQ(EventsStartingWith(events, "project"),
            std::vector<std::string>{"project data\\app_assets|data\\icudtl.dat|data\\app.so|"});
  EXPECT_EQ(EventsStartingWith(events, "arg "),
            (std::vector<std::string>{"arg --one", "arg zwei \xC3\xBC"}));

  // The view is the window's child, sized to the client area, and the window stays hidden
  // until the engine renders.
  ASSERT_NE(window.view_controller(), nullptr);
  HWND view = window.view_controller()->view()->GetNativeWindow();
  EXPECT_EQ(GetParent(view), top);
  RECT client{}, content{};
  GetClientRect(top, &client);
  GetClientRect(view, &content);
  EXPECT_EQ(content.right, client.right);
  EXPECT_EQ(content.bottom, client.bottom);
  // The controller is created at the client area's size, so the engine's first size agrees with
  // the window before any resize message.
  EXPECT_EQ(EventsStartingWith(events, "controller-create"),
            std::vector<std::string>{"controller-create " + std::to_string(client.right) + " " +
                                     std::to_string(client.bottom)});
  // Just after Open the window is still hidden, because the stub renders only on a posted message,
  // which runs once PumpUntil dispatches it.
  EXPECT_FALSE(IsWindowVisible(top));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(top) != FALSE; }));
  // shown-before=0 followed by shown-after=1 proves that the host's frame callback is what shows
  // the window.
  EXPECT_EQ(EventsStartingWith(Events(), "frame"),
            (std::vector<std::string>{"frame shown-before=0", "frame shown-after=1"}));

  // The view follows the window's size.
  SetWindowPos(top, nullptr, 0, 0, 900, 600, SWP_NOZORDER | SWP_NOMOVE);
  // Both rectangles are read again after the resize; the view must match the new, smaller client
  // area.
  GetClientRect(top, &client);
  GetClientRect(view, &content);
  EXPECT_EQ(content.right, client.right);
  EXPECT_EQ(content.bottom, client.bottom);

  // Closing ends the engine and, for the main window, the message loop.
  window.SetQuitWhenClosed(true);
  // The log is cleared just before the close, so the count below sees only the teardown's event.
  VelmoraStubClearEvents();
  SendMessageW(top, WM_CLOSE, 0, 0);
  // SendMessageW handles WM_CLOSE synchronously, so on return the window is gone and the object
  // has dropped its handle and controller.
  EXPECT_FALSE(IsWindow(top));
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_EQ(window.view_controller(), nullptr);
  EXPECT_EQ(EventsStartingWith(Events(), "controller-destroyed").size(), 1u);
  MSG quit;
  // WM_QUIT with exit code 0 is expected because SetQuitWhenClosed(true) was called. PM_REMOVE
  // takes it off the queue so it is not left for later tests.
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 0u);
}

// Registration order is part of the contract. The stub logs each registrar fetch and each channel
// handler in call order, so both lists must match exactly.
TEST(HostWindowTest, RegistersTheSevenPluginsInOrder) {
  VelmoraStubClearEvents();
  HostWindow window(TestProject());
  ASSERT_TRUE(window.Open(L"t", {10, 10}, {320, 200}));
  std::vector<std::string> wiring = EventsStartingWith(Events(), "registrar ");
  const std::vector<std::string> handlers = EventsStartingWith(Events(), "handler ");
  EXPECT_EQ(wiring,
            (std::vector<std::string>{"registrar FilePickerPlugin", "registrar CloudCorePlugin",
                                      "registrar CloudFirestorePlugin", "registrar CloudAuthPlugin",
                                      "registrar PrintingPlugin", "registrar UrlLauncherPlugin",
                                      "registrar SharePlugin"}));
  EXPECT_EQ(handlers,
            (std::vector<std::string>{"handler velmora/file_picker", "handler velmora/cloud_core",
                                      "handler velmora/cloud_firestore",
                                      "handler velmora/cloud_auth", "handler velmora/printing",
                                      "handler velmora/url_launcher", "handler velmora/share"}));
  // Each plugin takes its channel right after its registrar was fetched.
  const auto events = Events();
  // rfind(prefix, 0) == 0 is a starts-with test, and i + 1 < size stops before the last event.
  // Every "registrar" line must be followed immediately by that plugin's "handler" line.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    if (events[i].rfind("registrar ", 0) == 0) {
      EXPECT_EQ(events[i + 1].rfind("handler ", 0), 0u) << events[i];
    }
  }

  // The cloud bridges answer that the cloud is not there.
  for (const char* channel :
       {"velmora/cloud_core", "velmora/cloud_firestore", "velmora/cloud_auth"})
    EXPECT_STREQ(VelmoraStubSendMessage(channel, R"({"method":"initializeApp","args":{}})"),
                 R"({"error":{"code":"unavailable","message":"The cloud is not available on )"
                 R"(this device.","details":null}})")
        << channel;
}

// The view controller sees each top-level message before the host's own handling.
// VelmoraStubConsumeMessage makes the stub claim one message number and answer it with a chosen
// result.
TEST(HostWindowTest, OffersMessagesToTheViewFirst) {
  HostWindow window(TestProject());
  ASSERT_TRUE(window.Open(L"t", {10, 10}, {320, 200}));
  HWND top = window.GetHandle();

  // A font change reloads the engine's fonts, unless the view took the message.
  VelmoraStubClearEvents();
  SendMessageW(top, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(EventsStartingWith(Events(), "fonts-reloaded").size(), 1u);

  // Once the stub consumes WM_FONTCHANGE, the host's own font reload must not run.
  VelmoraStubConsumeMessage(WM_FONTCHANGE, 0);
  VelmoraStubClearEvents();
  SendMessageW(top, WM_FONTCHANGE, 0, 0);
  EXPECT_TRUE(EventsStartingWith(Events(), "fonts-reloaded").empty());

  // What the view answers is the window procedure's result.
  constexpr UINT kCustom = WM_APP + 7;
  // The value 42 is a marker. Getting it back from SendMessageW shows that the host returns the
  // view's result unchanged.
  VelmoraStubConsumeMessage(kCustom, 42);
  EXPECT_EQ(SendMessageW(top, kCustom, 0, 0), 42);
  // Message 0 switches consumption off in the stub, so the custom message falls through to default
  // handling, which returns 0.
  VelmoraStubConsumeMessage(0, 0);
  EXPECT_EQ(SendMessageW(top, kCustom, 0, 0), 0);
}

// In both failure paths Open returns false but leaves the top-level window created and hidden. The
// window ends only when the object is destroyed.
TEST(HostWindowTest, FailsWhenTheEngineOrItsViewCannotBeCreated) {
  for (const wchar_t* failure : {L"engine", L"view"}) {
    // SCOPED_TRACE needs a narrow string. Copying the wide characters one by one works because
    // both names are ASCII.
    SCOPED_TRACE(std::string(failure, failure + wcslen(failure)));
    // The stub reads VELMORA_STUB_FAIL at each engine creation, so setting it before Open is
    // enough. The scope restores the old value at the end of each iteration.
    ScopedEnvironment fail(L"VELMORA_STUB_FAIL", failure);
    auto window = std::make_unique<HostWindow>(TestProject());
    EXPECT_FALSE(window->Open(L"t", {10, 10}, {320, 200}));
    HWND top = window->GetHandle();
    EXPECT_TRUE(IsWindow(top));
    EXPECT_FALSE(IsWindowVisible(top));
    // reset is called explicitly so that IsWindow can be checked on the stale handle after the
    // object is destroyed.
    window.reset();
    EXPECT_FALSE(IsWindow(top));  // destroying the object ends its window
  }
}

// The class must outlive closed windows and stay while any window object exists. It is
// unregistered when the last object is destroyed and registered again by a later Open.
TEST(Win32WindowTest, WindowClassLivesAsLongAsAWindowObject) {
  WNDCLASSW found;
  HINSTANCE self = GetModuleHandleW(nullptr);
  auto first = std::make_unique<Win32Window>();
  auto second = std::make_unique<Win32Window>();
  ASSERT_TRUE(first->Open(L"one", {10, 10}, {200, 100}));
  ASSERT_TRUE(second->Open(L"two", {20, 20}, {200, 100}));
  ASSERT_TRUE(GetClassInfoW(self, Win32Window::ClassName(), &found));
  // The style and procedure checks pin the class to the host's window procedure with full redraw
  // on horizontal and vertical resize.
  EXPECT_EQ(found.style, UINT(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(found.lpfnWndProc, &HostWindowProc);
  // The test program carries velmora.exe's resources.
  HICON icon = LoadIconW(self, MAKEINTRESOURCEW(101));
  EXPECT_NE(icon, nullptr);
  EXPECT_EQ(found.hIcon, icon);

  // Closing a window keeps the class while another object exists.
  first->Close();
  // Close ended the first window but not its object, so the class must remain.
  EXPECT_TRUE(GetClassInfoW(self, Win32Window::ClassName(), &found));
  second.reset();
  EXPECT_TRUE(GetClassInfoW(self, Win32Window::ClassName(), &found));
  first.reset();
  EXPECT_FALSE(GetClassInfoW(self, Win32Window::ClassName(), &found));

  // A later window registers it again.
  Win32Window again;
  EXPECT_TRUE(again.Open(L"again", {10, 10}, {200, 100}));
}

// Records DwmSetWindowAttribute calls by taking its slot in this program's import table.
struct DwmCall {
  HWND window;
  DWORD attribute;
  BOOL value;
};
// The hook appends each call here; each case clears the list before opening its window.
std::vector<DwmCall> g_dwm_calls;

// Replaces the system call through the import table. The data is decoded only when its size is
// that of a BOOL, and -1 is left otherwise so an odd payload shows as a mismatch. It reports
// success so the window code carries on.
HRESULT WINAPI RecordDwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID data, DWORD size) {
  BOOL value = -1;
  if (size == sizeof(BOOL)) std::memcpy(&value, data, sizeof(BOOL));
  g_dwm_calls.push_back({window, attribute, value});
  return S_OK;
}

// Only calls made through this program's own import table are recorded; other modules still reach
// the real function.
TEST(ApplySystemThemeTest, DarkTitleBarFollowsAppsUseLightTheme) {
  wintest::ImportHook hook(GetModuleHandleW(nullptr), "dwmapi.dll", "DwmSetWindowAttribute",
                           reinterpret_cast<void*>(&RecordDwmSetWindowAttribute));
  // active() is false when the program does not import the function by name from dwmapi.dll;
  // nothing can be observed then.
  ASSERT_TRUE(hook.active());
  // The user's real setting is restored when the test ends.
  ScopedUserValue setting(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                          L"AppsUseLightTheme");
  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<BOOL> dark;  // the attribute's values, none when it is left alone
  };
  // A DWORD 0 must set the attribute to TRUE and a DWORD 1 to FALSE. A missing value or a string
  // "0" must leave the title bar untouched, so only a DWORD is honoured.
  const Case cases[] = {
      {"dark apps", [&] { setting.SetDword(0); }, {TRUE}},
      {"light apps", [&] { setting.SetDword(1); }, {FALSE}},
      {"missing", [&] { setting.Remove(); }, {}},
      {"not a number", [&] { setting.SetString(L"0"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    // The list is cleared after changing the setting and before Open, so only the calls made while
    // opening this case's window count.
    g_dwm_calls.clear();
    Win32Window window;
    ASSERT_TRUE(window.Open(L"t", {10, 10}, {200, 100}));
    std::vector<BOOL> dark;
    for (const DwmCall& call : g_dwm_calls) {
      // Every recorded call must target this window and the single attribute the host sets.
      EXPECT_EQ(call.window, window.GetHandle());
      EXPECT_EQ(call.attribute, 20u);
      dark.push_back(call.value);
    }
    EXPECT_EQ(dark, c.dark);
  }

  // A change of the setting is applied on the colour change message.
  Win32Window window;
  setting.SetDword(1);
  ASSERT_TRUE(window.Open(L"t", {10, 10}, {200, 100}));
  // The setting changes after Open, so a TRUE below can only come from handling the message that
  // follows.
  setting.SetDword(0);
  g_dwm_calls.clear();
  SendMessageW(window.GetHandle(), 0x0320 /* WM_DWMCOLORIZATIONCOLORCHANGED */, 0, 0);
  ASSERT_EQ(g_dwm_calls.size(), 1u);
  EXPECT_EQ(g_dwm_calls[0].value, TRUE);
}

}  // namespace
