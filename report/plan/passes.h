// The passes of a report's tables run at the same time, each on a connection of its own in the account set's
// one snapshot (Database::OpenPeer): the big tables are read side by side instead of one after another.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "accountset/database.h"
#include "report/plan/companies.h"
#include "report/plan/statements.h"

// A table's statements: those the program may decide (`held`) in a pass, the others in fused queries.
struct Pass {
  std::string table;
  std::vector<std::size_t> held, queried;
  std::vector<std::string> slices;  // conditions that split the table for connections to read at once; or none
  QueryLog log;          // its own queries, numbered from 0; the plan numbers them in the order of the passes
  bool stopped = false;  // the stop flag stopped it
};

// Runs every pass, on `database` and up to `jobs` - 1 peers of it (fewer where no peer can be opened: the
// passes then wait for a connection); a pass of slices has each read by the next connection free. `done` is
// told of each pass as it ends, on the calling thread.
void RunPasses(Database* database, std::vector<Pass>& passes, std::size_t jobs, StatementSet& statements,
               const CompaniesByKey& companies, std::size_t heldRows, const StopFlag* stop,
               const std::function<void(const Pass&)>& done);
