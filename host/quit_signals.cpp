/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the event loop. The signal handler writes one
 * byte to a socket pair, and a notifier on the read end drains it and runs the quit callback once.
 * The destructor restores default handling and closes both ends.
 */
#include "host/quit_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// These sit at file scope because the handler receives only the signal number. A value of -1 means
// no pair exists.
int pipeFds[2] = {-1, -1};  // [0] read by the loop, [1] written by the handler

void onSignal(int) {
  // The handler only calls write, and restores errno so the interrupted code does not see it
  // changed.
  const int saved = errno;
  const char byte = 1;
  // Non-blocking: a full pipe already holds a quit.
  [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  // A second instance installs nothing and keeps a null notifier, so its destructor returns at
  // once.
  if (pipeFds[0] >= 0) return;  // one per process
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0) {
    pipeFds[0] = pipeFds[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Draining every pending byte keeps the notifier from firing again for signals already seen.
    while (::read(pipeFds[0], bytes, sizeof bytes) > 0) {
    }
    // A second signal while quitting changes nothing.
    if (quit_) std::exchange(quit_, nullptr)();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls interrupted by the signal resume instead of failing.
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
  if (!notifier_) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
  delete notifier_;
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}
