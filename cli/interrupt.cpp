#include "cli/interrupt.h"

#include <csignal>

namespace {

// Lock-free, so that the signal handler may set it.
StopFlag g_interrupted{false};
static_assert(StopFlag::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
  if (g_interrupted.load()) {
    // A second Ctrl-C: the user does not want to wait for the cancel.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  g_interrupted.store(true);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait on the server wakes up to see the flag
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const StopFlag& InterruptFlag() { return g_interrupted; }

bool Interrupted() { return g_interrupted.load(); }
