// velmora.exe itself under Wine: started with CreateProcessW (so that any UTF-16 command line
// reaches it), with the stand-in embedding library reporting into a file and closing the
// window after the first frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "tests/host_win/win_test_util.h"

using wintest::EventsStartingWith;
using wintest::ScopedEnvironment;
using wintest::ScopedUserValue;

namespace {

struct ProgramRun {
  DWORD exit_code = 0xFFFFFFFF;
  std::vector<std::string> report;
};

std::wstring VelmoraPath() { return wintest::ProgramFolder() + L"\\velmora.exe"; }

// Starts velmora.exe with the arguments after the program name and waits for it to end.
ProgramRun RunVelmora(const std::wstring& arguments, const wchar_t* failure = nullptr) {
  wchar_t folder[MAX_PATH], report[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"vel", 0, report);
  // The child is created with a null environment block, so it inherits the variables set here.
  ScopedEnvironment report_to(L"VELMORA_STUB_REPORT", report);
  ScopedEnvironment close(L"VELMORA_STUB_CLOSE", L"1");
  ScopedEnvironment fail(L"VELMORA_STUB_FAIL", failure);

  // The quoted program path comes first so the program sees it as its own name, with the given
  // arguments after it. The quotes keep a path with spaces whole.
  std::wstring command_line = L"\"" + VelmoraPath() + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ProgramRun run;
  // CreateProcessW may write into the command-line buffer, so it is given a writable string's data
  // rather than a literal.
  if (!CreateProcessW(VelmoraPath().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return run;
  }
  // After 60 s the program is terminated with code 99, so the exit code read below reflects the
  // hang and the test does not wait forever.
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "velmora.exe did not end";
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 5000);
  }
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // The report is read only after the process has ended, so it is complete. The file is deleted
  // afterwards in every case.
  std::ifstream in(report, std::ios::binary);
  run.report = wintest::Lines(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  in.close();
  DeleteFileW(report);
  return run;
}

// The LogPixels user value is set to each case's dpi before the run. The create lines give x, y,
// width and height, so at 120 dpi 1280x720 becomes 1600x900 and the origin becomes 12. The window
// is created hidden (visible=0).
TEST(VelmoraProgramTest, WindowIsScaledForTheMonitorDpi) {
  ScopedUserValue log_pixels(L"Control Panel\\Desktop", L"LogPixels");
  struct Case {
    DWORD dpi;
    const char* created;  // x y width height
  };
  const Case cases[] = {
      {96, "create 10 10 1280 720 overlapped=1 visible=0"},
      {120, "create 12 12 1600 900 overlapped=1 visible=0"},  // 12.5 truncated
      {144, "create 15 15 1920 1080 overlapped=1 visible=0"},
      {168, "create 17 17 2240 1260 overlapped=1 visible=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    log_pixels.SetDword(c.dpi);
    const ProgramRun run = RunVelmora(L"");
    EXPECT_EQ(run.exit_code, 0u);
    // Exactly one dpi line is expected, holding the value just set.
    EXPECT_EQ(EventsStartingWith(run.report, "dpi "),
              std::vector<std::string>{"dpi " + std::to_string(c.dpi)});
    EXPECT_EQ(EventsStartingWith(run.report, "create "), std::vector<std::string>{c.created});
  }
}

// The unpaired surrogate is appended by value because a universal character name cannot spell one.
// It reaches the engine as an empty argument, like the explicitly empty one, and every other
// argument keeps its place and order.
TEST(VelmoraProgramTest, LaunchArgumentsReachTheEngineAsUtf8) {
  std::wstring unpaired = L"a";
  unpaired += wchar_t(0xD800);
  unpaired += L"b";
  struct Case {
    const char* name;
    std::wstring command_line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"none", L"", {"argc 0"}},
      {"empty, non-ASCII, unpaired surrogate",
       L"\"\" \"zwei \u00FC \u20AC\" " + unpaired + L" --last",
       {"argc 4", "arg ", "arg zwei \xC3\xBC \xE2\x82\xAC", "arg ", "arg --last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunVelmora(c.command_line);
    EXPECT_EQ(run.exit_code, 0u);
    // The prefix matches both the argc line and each arg line, in report order.
    std::vector<std::string> arguments = EventsStartingWith(run.report, "arg");
    EXPECT_EQ(arguments, c.arguments);
  }
}

TEST(VelmoraProgramTest, ShowsAfterTheFirstFrameAndExitsWithItsCode) {
  const ProgramRun closed = RunVelmora(L"");
  EXPECT_EQ(closed.exit_code, 0u);
  EXPECT_EQ(EventsStartingWith(closed.report, "frame"),
            (std::vector<std::string>{"frame shown-before=0", "frame shown-after=1"}));
  // The view filled the client area as the window's child.
  const auto client = EventsStartingWith(closed.report, "client ");
  ASSERT_EQ(client.size(), 1u);
  // substr(7) drops the "client " prefix, so the view's rect must equal the client area's exactly.
  EXPECT_EQ(EventsStartingWith(closed.report, "view "),
            std::vector<std::string>{"view " + client[0].substr(7) + " child=1"});
  EXPECT_EQ(EventsStartingWith(closed.report, "controller-destroyed").size(), 1u);

  for (const wchar_t* failure : {L"engine", L"view"}) {
    SCOPED_TRACE(std::string(failure, failure + wcslen(failure)));
    const ProgramRun failed = RunVelmora(L"", failure);
    EXPECT_EQ(failed.exit_code, 1u);
    EXPECT_TRUE(EventsStartingWith(failed.report, "frame").empty());
  }
}

TEST(VelmoraProgramTest, CarriesItsIconManifestAndVersion) {
  // Loading as a data file and image resource lets the resources be read without running the
  // program's code.
  HMODULE exe = LoadLibraryExW(VelmoraPath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  // A missing resource gives an empty string, which the size checks below then reject.
  auto resource = [exe](LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(exe, name, type);
    if (!found) return std::string();
    const auto* data = static_cast<const char*>(LockResource(LoadResource(exe, found)));
    return std::string(data, SizeofResource(exe, found));
  };

#pragma pack(push, 2)
  // One icon directory entry as stored in the group resource: 14 bytes packed on 2-byte
  // boundaries. The entries follow a 6-byte header whose word at offset 4 is the count.
  struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  const std::string group = resource(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u);
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6u + count * sizeof(GroupIconEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const GroupIconEntry*>(group.data() + 6) + i;
    EXPECT_EQ(entry->bit_count, 32);
    EXPECT_EQ(entry->width, entry->height);
    // In the icon format, a stored width of 0 means 256 pixels.
    sizes.push_back(entry->width == 0 ? 256 : entry->width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

  const std::string manifest = resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  // The manifest must run the program without elevation and declare per-monitor dpi awareness,
  // among the listed parts.
  for (const char* part : {R"(level="asInvoker")", R"(uiAccess="false")", ">PerMonitorV2<",
                           R"(Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  FreeLibrary(exe);

  DWORD ignored = 0;
  std::vector<char> version(GetFileVersionInfoSizeW(VelmoraPath().c_str(), &ignored));
  ASSERT_FALSE(version.empty());
  ASSERT_TRUE(GetFileVersionInfoW(VelmoraPath().c_str(), 0, DWORD(version.size()), version.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD((0 << 16) | 8));
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD((1 << 16) | 17));
  EXPECT_EQ(fixed->dwProductVersionLS, DWORD((1 << 16) | 17));
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
  const std::map<std::wstring, std::wstring> strings = {
      {L"CompanyName", L"Pellbrook"},           {L"FileDescription", L"Velmora by Stavenor"},
      {L"ProductName", L"Velmora by Stavenor"}, {L"FileVersion", L"0.8.1+17"},
      {L"ProductVersion", L"0.8.1+17"},         {L"InternalName", L"velmora"},
      {L"OriginalFilename", L"velmora.exe"},
  };
  for (const auto& [name, expected] : strings) {
    wchar_t* value = nullptr;
    // Each string is looked up in the one language and code-page table the path names. A missing
    // string fails the assert.
    const std::wstring path = L"\\StringFileInfo\\040904E4\\" + name;
    ASSERT_TRUE(
        VerQueryValueW(version.data(), path.c_str(), reinterpret_cast<void**>(&value), &length));
    EXPECT_EQ(std::wstring(value), expected);
  }
}

}  // namespace
