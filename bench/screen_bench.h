#pragma once

// What the benchmarks of screens share: one themed offscreen application, and a save timer that
// never fires, so only the screen's own work is timed.

#include <QApplication>
#include <functional>

#include "app/records/data.h"
#include "app/ui/theme.h"

inline QApplication& screenBenchApp() {
  static int argc = 1;
  static char name[] = "velmora_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    theme::apply(*created);
    return created;
  }();
  return *a;
}

class IdleTimer : public SaveTimer {
 public:
  void start(int, std::function<void()>) override { active_ = true; }
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }

 private:
  bool active_ = false;
};
