// Statements answered from their table's rows as the program holds them (report/plan/rollup.h): the table read
// once as a plain scan (Database::ScanFormula), perhaps in slices read at the same time, each slice summed by
// the values the shapes read (aggregate.h), then every statement a lookup in them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "accountset/database.h"
#include "report/plan/aggregate.h"
#include "report/plan/companies.h"
#include "report/plan/rollup.h"
#include "report/plan/statements.h"

class HeldPass {
 public:
  // The pass of `ids` (statements the program may decide on `table`), in `slices` slices, each holding at most
  // `heldRows` distinct keys.
  HeldPass(std::string table, std::vector<std::size_t> ids, const StatementSet& statements, std::size_t heldRows,
           std::size_t slices);

  // Reads slice `slice`: the table's rows that meet `condition` (empty: all of them). Slices may be read at the
  // same time, each on its own connection.
  void Read(Database* database, std::size_t slice, const std::string& condition);
  // Answers the statements once every slice is read: false when they cannot be (a slice failed, held too many
  // keys, a value that is no decimal, a blob), the statements then unanswered but those a slice's interrupt
  // failed. A statement whose exact sum passes 38 digits is left unanswered.
  bool Answer(StatementSet& statements, const CompaniesByKey& companies, QueryLog& log);

 private:
  struct Slice {
    std::optional<Aggregate> aggregate;
    bool read = false, blob = false;
    std::optional<std::string> interrupted;  // the message of a slice the stop flag stopped
  };

  std::string table_;
  std::vector<std::size_t> ids_;
  Rollup rollup_;
  std::size_t heldRows_;
  std::vector<Slice> slices_;
};
