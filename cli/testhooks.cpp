// The test hooks: compiled once for each program, with VORNIX_TEST_HOOKS for the test build only.
#include "cli/testhooks.h"

#ifdef VORNIX_TEST_HOOKS

#include <csignal>
#include <cstdlib>

void CalcCellDone(std::size_t done) {
  const char* pause = std::getenv("VORNIX_CALC_PAUSE_AFTER");
  if (pause != nullptr && done == std::strtoul(pause, nullptr, 10)) std::raise(SIGSTOP);
}

#else

void CalcCellDone(std::size_t /*done*/) {}

#endif
