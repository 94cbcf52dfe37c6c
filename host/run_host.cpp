#include "host/run_host.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "host/host_window.h"
#include "host/quit_signals.h"

namespace {

constexpr size_t kMaxArgumentUnits = 0x7fff;
// The exit code of a run ended by a signal while changes could not be saved.
constexpr int kUnsavedAtQuit = 3;

}  // namespace

std::string WideToUtf8(const char16_t* wide) {
  if (!wide) return {};
  size_t length = 0;
  while (length < kMaxArgumentUnits && wide[length] != 0) ++length;
  for (size_t i = 0; i < length; ++i) {
    const char16_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= length || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return {};
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return {};
    }
  }
  return QString::fromUtf16(wide, qsizetype(length)).toStdString();
}

std::vector<std::string> CollectLaunchArguments() {
  std::vector<std::string> arguments;
  const QStringList all = QCoreApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i)
    arguments.push_back(WideToUtf8(reinterpret_cast<const char16_t*>(all[i].utf16())));
  return arguments;
}

int RunHost() {
  velmora::embedding::EngineProject project;
  project.assetsPath = QStringLiteral("data");
  project.appLibraryPath = QStringLiteral("data/app.so");
  project.entrypointArguments = CollectLaunchArguments();

  auto window = std::make_unique<HostWindow>(project);
  if (!window->Open(QStringLiteral("Velmora by Stavenor"), Point{10, 10}, Size{1280, 720}))
    return 1;
  window->SetQuitWhenClosed(true);
  // A logout, a shutdown or Ctrl+C closes the window as the user would, so nothing is lost.
  bool bySignal = false;
  QuitOnSignals onSignal([&window, &bySignal] {
    // Nobody is there to answer a question: what can be saved is saved, and the program quits.
    bySignal = true;
    QCoreApplication::instance()->setProperty("velmoraSessionEnding", true);
    if (QWidget* w = window->GetHandle()) w->close();
    QCoreApplication::exit(0);
  });
  int code = QCoreApplication::exec();
  // The application says what its last save could not store; ended by a signal, nobody saw it
  // asked, so whoever sent the signal learns it from the log and the exit code.
  const QString unsaved = QCoreApplication::instance()->property("velmoraUnsavedAtQuit").toString();
  if (!unsaved.isEmpty()) {
    std::fprintf(stderr, "velmora: %s\n", qUtf8Printable(unsaved));
    std::fflush(stderr);
    if (bySignal && code == 0) code = kUnsavedAtQuit;
  }
  window.reset();
  return code;
}
