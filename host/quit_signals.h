#pragma once

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) end the program
// the way closing its window does: the handler only writes a byte to a socket pair, and the
// event loop reads it and runs `quit`, so what is pending is saved on the way out.

#include <QObject>
#include <functional>

class QSocketNotifier;

class QuitOnSignals : public QObject {
 public:
  explicit QuitOnSignals(std::function<void()> quit);
  ~QuitOnSignals() override;

 private:
  std::function<void()> quit_;
  QSocketNotifier* notifier_ = nullptr;
};
