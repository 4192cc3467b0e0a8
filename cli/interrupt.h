// Ctrl-C while a statement runs: the database layer stops the statement (on the server too) and the program
// ends, instead of dying with the statement still running on a PostgreSQL backend.
#pragma once

// Catches SIGINT and SIGTERM from now on: the first sets the flag, a second one ends the program at once.
void CatchInterrupts();
// True once an interrupt arrived.
[[nodiscard]] bool Interrupted();
