// The test hooks: compiled once for each program, with VORNIX_TEST_HOOKS for the test build only.
#include "cli/testhooks.h"

#ifdef VORNIX_TEST_HOOKS

#include <csignal>
#include <cstdlib>

void CalcCellDone(std::size_t done) {
  const char* pause = std::getenv("VORNIX_CALC_PAUSE_AFTER");
  // Equality, not a threshold: with the variable at 3, the process stops after cell 3 and, once
  // continued, passes cell 4 without stopping again.
  if (pause != nullptr && done == std::strtoul(pause, nullptr, 10)) std::raise(SIGSTOP);
}

std::size_t HeldRowsLimit(std::size_t limit) {
  const char* held = std::getenv("VORNIX_PLAN_HELD_ROWS");
  // Text that doesn't start with a number parses as 0, not as `limit`.
  return held != nullptr ? std::strtoul(held, nullptr, 10) : limit;
}

// Only presence counts, so even "0" or an empty value turns this on.
bool CollideStatementHashes() { return std::getenv("VORNIX_PLAN_COLLIDE") != nullptr; }

bool CellsGoWholeToTheLibrary() { return std::getenv("VORNIX_CALC_WHOLE_CELLS") != nullptr; }

#else

void CalcCellDone(std::size_t /*done*/) {}
// The caller's own limit stands, whatever the environment holds.
std::size_t HeldRowsLimit(std::size_t limit) { return limit; }
bool CollideStatementHashes() { return false; }

bool CellsGoWholeToTheLibrary() { return false; }

#endif
