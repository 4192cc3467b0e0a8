// The unit dictionary of a shape with the unit join: which companies (YEB.BUKRS) the units its dictionary
// conditions give, so that the program can count a row of the table once for each dictionary row that names its
// company, as the join does.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "accountset/database.h"
#include "report/plan/shape.h"
#include "report/plan/statements.h"

// The companies of the units a statement's dictionary conditions give, each with the number of dictionary rows
// that give it.
using Companies = std::map<std::string, std::size_t, std::less<>>;
// Companies by UnitKey, of the account set being answered.
using CompaniesByKey = std::map<std::string, Companies, std::less<>>;

// The dictionary conditions of `shape` with their literals: statements of the same key join the same companies.
[[nodiscard]] std::string UnitKey(const KnownShape& shape, const std::vector<std::string_view>& literals);

// The companies of every statement of `ids` (each of a known shape with the unit join), asked of `database`
// once for each distinct key and added to `out`. A key whose query fails is not in `out`: its statements are
// then not the program's to answer. Stops asking once `stop` is set.
void FindCompanies(Database* database, const StatementSet& statements, const std::vector<std::size_t>& ids,
                   const StopFlag* stop, CompaniesByKey* out);
