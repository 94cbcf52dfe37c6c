// One QApplication for the whole test program, with the application's theme and its
// accessibility, as the program installs them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QTemporaryDir>

#include "app/ui/accessibility.h"
#include "app/ui/theme.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "screens_tests";
    static char* argv[] = {name, nullptr};
    // Three screens the sizes of the picture script's windows, side by side: a window placed on
    // one of them has that screen, and what it opens is measured against it.
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
      QJsonArray screens;
      int x = 0;
      for (const QSize size : {QSize(1280, 800), QSize(700, 900), QSize(800, 600)}) {
        screens.append(QJsonObject{
            {"name", QStringLiteral("screen%1x%2").arg(size.width()).arg(size.height())},
            {"x", x},
            {"y", 0},
            {"width", size.width()},
            {"height", size.height()},
            {"logicalDpi", 96},
            {"logicalBaseDpi", 96},
            {"dpr", 1}});
        x += size.width();
      }
      file.write(QJsonDocument(QJsonObject{{"screens", screens}}).toJson());
      file.close();
      qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    } else {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app_ = new QApplication(argc, argv);
    theme::apply(*app_);
    installAccessibility();
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
