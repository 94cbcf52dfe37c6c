// One QApplication for the whole test program, with the application's theme.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/ui/theme.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc, argv);
    theme::apply(*app_);
  }
  void TearDown() override {}

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
