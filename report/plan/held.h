// Statements answered from their table's rows held by the program (report/plan/rollup.h): one plain query
// fetches the rows as far as the shapes read them, and every statement is then a lookup in them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "accountset/database.h"
#include "report/plan/companies.h"
#include "report/plan/statements.h"

// Answers `ids` (statements the program may decide on `table`, their companies in `companies`) from at most
// `heldRows` rows of the table: its rows as they are, else summed by the values the shapes read. False when the
// table has more, or its rows are none the program can sum (the statements are then unanswered), or the query
// failed (unanswered, but interrupted).
bool AnswerFromHeldRows(Database* database, const std::string& table, const std::vector<std::size_t>& ids,
                        StatementSet& statements, const CompaniesByKey& companies, std::size_t heldRows,
                        QueryLog& log);
