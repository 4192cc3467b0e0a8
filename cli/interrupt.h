// Ctrl-C while a statement runs: the database layer stops the statement (on the server too) and the program
// ends, instead of dying with the statement still running on a PostgreSQL backend. The flag goes down to the
// database and the planner as a value (AccountSetLimits::stop, PlanLimits::stop); only the commands read it here.
#pragma once

#include "accountset/database.h"

// Catches SIGINT and SIGTERM from now on: the first sets the flag, a second one ends the program at once.
void CatchInterrupts();
// The flag the first interrupt sets.
[[nodiscard]] const StopFlag& InterruptFlag();
// True once an interrupt arrived.
[[nodiscard]] bool Interrupted();
