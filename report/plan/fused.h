// Statements of known shapes on one table answered in the database, by fused queries:
//
//   select * from (with P as materialized (select YEB.MATNR as g0, ..., sum(YEB.SALK3) as s0 from MMYE200403 YEB
//        group by ...), L0(k, v0, v1) as (values (0, ?, ?), (1, ...)), L1(...) as (...)
//   select 0, L0.k, sum(P.s0) from L0 join P on P.g0 >= L0.v0 and P.g0 <= L0.v1 and P.g1 = ? group by L0.k
//   union all select 1, ...) F
//
// P is one pass over the table; each branch is one shape, its literals that differ between its statements in
// L (one row a statement), those all its statements share bound once. The sum of a statement's rows is the sum
// of the pre-aggregate's sums over the same conditions, since every column a condition reads is a column P is
// grouped by; a statement without rows is absent from the answer and is 0, as its own statement would be.
// The database decides every condition, so any condition of a known shape and any column may be in one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "accountset/database.h"
#include "report/plan/statements.h"

// Answers `ids` (statements of known shapes on `table`) in chunks of at most kMaxParameters literals and
// kMaxBranches shapes. A chunk whose query fails leaves its statements unanswered (they run directly), but
// interrupted; once `stop` is set after a failure, false and no further chunk runs.
bool RunFusedQueries(Database* database, const std::string& table, std::vector<std::size_t> ids,
                     StatementSet& statements, QueryLog& log, const StopFlag* stop);
