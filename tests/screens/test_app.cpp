// One QApplication for the whole test program, with the application's theme and its
// accessibility, as the program installs them.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/ui/accessibility.h"
#include "app/ui/theme.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "screens_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc, argv);
    theme::apply(*app_);
    installAccessibility();
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
