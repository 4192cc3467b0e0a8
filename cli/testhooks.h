// Handles for the program's own tests. Only the test build of the program (vornix-test, compiled with
// VORNIX_TEST_HOOKS) acts on them; in the shipped program they do nothing and read nothing.
#pragma once

#include <cstddef>

// After the `done`-th cell of a calculation: the test build stops itself (SIGSTOP) after
// $VORNIX_CALC_PAUSE_AFTER cells, so that a test can take the database away in the middle of a calculation and
// then continue it.
void CalcCellDone(std::size_t done);

// The most rows of a table the planner holds: the test build answers $VORNIX_PLAN_HELD_ROWS when it is set, so
// that a test can have every table's statements answered by fused queries in the database.
std::size_t HeldRowsLimit(std::size_t limit);

// Whether the planner hashes every statement alike: the test build answers true when $VORNIX_PLAN_COLLIDE is
// set, so that a test can see statements told apart by their texts alone.
bool CollideStatementHashes();

// Whether every formula cell goes whole to the library, as a lone call, the report's own formula parser left
// out: the test build answers true when $VORNIX_CALC_WHOLE_CELLS is set, so that a test of a database's guards
// can hand an unchecked library statements that no spreadsheet formula would spell.
bool CellsGoWholeToTheLibrary();
