// Starts the velmora program itself, offscreen, and closes its window through a preloaded
// hook (the program has no test switch of its own).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#if defined(__SANITIZE_ADDRESS__)
#include <link.h>
#endif

namespace {

// The libraries preloaded into the program: the closing hook, after the AddressSanitizer runtime
// when this test runs under it (the program is built the same way, and the runtime must come
// first).
QString Preload() {
  QString preload = QStringLiteral(CLOSE_HOOK);
#if defined(__SANITIZE_ADDRESS__)
  QString runtime;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const QString name = QString::fromLocal8Bit(info->dlpi_name);
        if (!name.contains(QLatin1String("libasan.so"))) return 0;
        *static_cast<QString*>(found) = name;
        return 1;
      },
      &runtime);
  if (!runtime.isEmpty()) preload = runtime + QLatin1Char(':') + preload;
#endif
  return preload;
}

struct ProgramRun {
  int exit_code = -1;
  QString out;
  QString err;
};

ProgramRun RunVelmora(const QString& program, const QString& home,
                      const QStringList& arguments = {}, const char* screen = WIDE_SCREEN) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM",
             QStringLiteral("offscreen:configfile=") + QString::fromUtf8(screen));
  env.insert("LD_PRELOAD", Preload());
  // Keep the program's store and documents out of the real home.
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.insert("XDG_CACHE_HOME", home + "/cache");
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  ProgramRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    run.err = "did not finish";
    return run;
  }
  run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err += QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

// A copy of the program beside a data folder of the test's choosing.
QString PlaceProgram(const QTemporaryDir& dir, const QString& app_library) {
  const QString program = dir.filePath("velmora");
  EXPECT_TRUE(QFile::copy(VELMORA_EXE, program));
  QFile::setPermissions(program, QFile::permissions(VELMORA_EXE));
  EXPECT_TRUE(QDir(dir.path()).mkpath("data"));
  if (!app_library.isEmpty()) {
    EXPECT_TRUE(QFile::copy(app_library, dir.filePath("data/app.so")));
  }
  return program;
}

TEST(VelmoraProgramTest, ShowsTheWindowAfterTheFirstFrameAndExitsZeroWhenClosed) {
  QTemporaryDir dir;
  const QString program = PlaceProgram(dir, TEST_APP);
  ProgramRun run = RunVelmora(program, dir.path(), {"--one", "zwei"});
  EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("arguments: --one|zwei")) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains("shown 10 10 1280 720 frames=1 root=testRoot"))
      << run.out.toStdString();
}

// On a screen smaller than the window the window fits inside it.
TEST(VelmoraProgramTest, FitsTheWindowIntoASmallerScreen) {
  QTemporaryDir dir;
  const QString program = PlaceProgram(dir, TEST_APP);
  ProgramRun run = RunVelmora(program, dir.path(), {}, SMALL_SCREEN);
  EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("shown 0 0 800 600 frames=1")) << run.out.toStdString();
}

TEST(VelmoraProgramTest, ExitsOneWithoutTheApplicationLibrary) {
  QTemporaryDir dir;
  const QString program = PlaceProgram(dir, {});
  ProgramRun run = RunVelmora(program, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(run.out.contains("shown"));
  EXPECT_TRUE(run.err.contains("cannot start the application")) << run.err.toStdString();
}

TEST(VelmoraProgramTest, RealApplicationStartsAndClosesCleanly) {
  const QString program = QStringLiteral(VELMORA_BIN_DIR "/velmora");
  if (!QFile::exists(QStringLiteral(VELMORA_BIN_DIR "/data/app.so")))
    GTEST_SKIP() << "the application library is not built";
  QTemporaryDir home;
  ProgramRun run = RunVelmora(program, home.path());
  EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("shown 10 10 1280 720 frames=1 root=")) << run.out.toStdString();
  EXPECT_FALSE(run.out.contains("root=none"));
}

}  // namespace
