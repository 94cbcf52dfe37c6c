// Start-up to the first painted frame of the real program (bin/velmora) with a shop's history
// of 10,000 stored jobs, beside a bare Qt Widgets window showing one line, both started in the
// same run on the same X display (an Xvfb of our own when DISPLAY is not set). Each is timed from
// its start until it has exited; both end through the same hook, on the loop's first turn after
// their first painted frame, before anything either queued for after that frame runs. Counter
// "x_bare_window" is the ratio of the wall times; "rss_mb" the program's peak memory (the store is
// written by a child process, so that little of the benchmark's own is counted in it). With 30
// open jobs the program is also timed until its home page takes input with the whole history
// read ("ready_x_bare_window", against the same bare window's first frame, and "ready_ms").

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/shop_store.h"

extern char** environ;

namespace {

struct Run {
  double seconds = 0;
  double rssMb = 0;
  bool ok = false;
};

// Runs `program` in `dir` with `env` added, until it exits.
Run runProgram(const QString& program, const QString& dir, const QStringList& env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const QString& e : env) envs.push_back(e.toStdString());
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.toStdString();
  char* argv[] = {path.data(), nullptr};
  const QByteArray oldDir = QDir::currentPath().toLocal8Bit();
  if (::chdir(QFile::encodeName(dir).constData()) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data());
  if (::chdir(oldDir.constData()) != 0) return {};
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.rssMb = double(usage.ru_maxrss) / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// An X display for both programs: DISPLAY when set, else an Xvfb started for the run.
QString display() {
  static QString name = [] {
    if (qEnvironmentVariableIsSet("DISPLAY")) return qEnvironmentVariable("DISPLAY");
    const int n = 90 + int(::getpid() % 100);
    const std::string arg = ":" + std::to_string(n);
    static pid_t xvfb = 0;
    std::string prog = "Xvfb", screen = "-screen", s0 = "0", geometry = "1400x900x24",
                nolisten = "-nolisten", tcp = "tcp";
    char* argv[] = {prog.data(), const_cast<char*>(arg.c_str()), screen.data(), s0.data(),
                    geometry.data(), nolisten.data(), tcp.data(), nullptr};
    if (::posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, argv, environ) != 0) return QString();
    std::atexit([] { ::kill(xvfb, SIGTERM); });
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) ::usleep(50000);
    return QString::fromStdString(arg);
  }();
  return name;
}

// A store of `count` jobs, `open` of them active, where the program looks for it.
void writeStore(const QString& home, int count, int open) {
  writeShopStore(QDir(home).filePath(QStringLiteral("velmora/velmora_store.sqlite")), count, open);
}

// The same, written by a child process. The kernel counts in a spawned program's peak memory what
// its parent had resident when it was spawned; written here, the 10,000 jobs would be counted in
// every run's "rss_mb".
void writeStoreApart(const QString& home, int count, int open) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    writeStore(home, count, open);
    ::_exit(0);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
}

QString binDir() { return QStringLiteral(VELMORA_BIN_DIR); }

void startup(benchmark::State& state, int open, bool withReady = false) {
  static int argc = 1;
  static char name[] = "bench_startup";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  QTemporaryDir home;
  // For profiling the program against the same store: keep the home and print where it is.
  if (qEnvironmentVariableIsSet("VELMORA_BENCH_KEEP_HOME")) {
    home.setAutoRemove(false);
    std::fprintf(stderr, "home: %s\n", qPrintable(home.path()));
  }
  writeStoreApart(home.path(), 10000, open);
  const QStringList common{QStringLiteral("DISPLAY=") + display(),
                           QStringLiteral("QT_QPA_PLATFORM=xcb"),
                           QStringLiteral("XDG_DATA_HOME=") + home.path(),
                           QStringLiteral("XDG_CONFIG_HOME=") + home.path(),
                           QStringLiteral("HOME=") + home.path()};
  const QStringList env = common + QStringList{QStringLiteral("VELMORA_QUIT_AFTER_FIRST_PAINT=1")};
  // Until the home page takes input with the whole history read (the cloud start and the
  // first-run steps done): what a user waits for.
  const QStringList readyEnv = common + QStringList{QStringLiteral("VELMORA_QUIT_WHEN_READY=1")};
  const QString velmora = binDir() + QStringLiteral("/velmora");
  const QString bareWindow = QStringLiteral(VELMORA_BARE_WINDOW);
  // Each started once untimed first: a display's first clients pay for what the X server sets up
  // for them (the keyboard map among others), and the page cache is filled for both alike.
  runProgram(velmora, binDir(), env);
  runProgram(bareWindow, binDir(), env);
  double ours = 0, bare = 0, rss = 0, ready = 0;
  for (auto _ : state) {
    const Run program = runProgram(velmora, binDir(), env);
    const Run yardstick = runProgram(bareWindow, binDir(), env);
    if (!program.ok || !yardstick.ok) state.SkipWithError("a program did not start");
    if (withReady) {
      const Run untilReady = runProgram(velmora, binDir(), readyEnv);
      if (!untilReady.ok) state.SkipWithError("the program did not get ready");
      ready += untilReady.seconds;
    }
    state.SetIterationTime(program.seconds);
    ours += program.seconds;
    bare += yardstick.seconds;
    rss = std::max(rss, program.rssMb);
  }
  state.counters["x_bare_window"] = bare > 0 ? ours / bare : 0;
  if (withReady) {
    state.counters["ready_x_bare_window"] = bare > 0 ? ready / bare : 0;
    state.counters["ready_ms"] = 1000.0 * ready / double(state.iterations());
  }
  state.counters["rss_mb"] = rss;
}

void BM_StartupThirtyOpen(benchmark::State& state) { startup(state, 30, true); }
// Ten rounds each: a round takes a quarter of a second, and this machine's noise is larger than
// the difference being measured over fewer.
BENCHMARK(BM_StartupThirtyOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartupAllOpen(benchmark::State& state) { startup(state, 10000); }
BENCHMARK(BM_StartupAllOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
