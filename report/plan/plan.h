// The report planner: every distinct statement of a report, answered together. All of an account set's
// statements see one snapshot of it; its tables' passes run side by side, each on a connection of its own in
// that snapshot (passes.h, PlanLimits::jobs), where the database can share it (Database::OpenPeer).
//
// Which way answers a statement, tried from the top; the first that applies answers it:
//
//   | way                    | when                                                  | room          |
//   |------------------------|-------------------------------------------------------|---------------|
//   | direct (--plan direct) | the plan is direct, or the statement is of no shape   | direct.h      |
//   |                        | the planner knows (shape.h: ParseShape)               |               |
//   | direct                 | every statement of a table whose statements cost less |               |
//   |                        | directly than a pass over it: statements x            |               |
//   |                        | kRowsAStatementCosts below its rows (counted only for |               |
//   |                        | fewer than kCountBelow statements)                    |               |
//   | a pass (held rows)     | every condition "=", ">=", "<=" or "<>" (Rollup::     | held.h,       |
//   |                        | Decides) on plain-text columns (Database::            | rollup.h      |
//   |                        | IsPlainTextColumn); where the database converts texts |               |
//   |                        | (ComparesTheBytesItReturns), a range only with ASCII  |               |
//   |                        | literals; with the unit join, its companies found     |               |
//   |                        | (companies.h); the table read once, streamed          |               |
//   |                        | (Database::ScanFormula) and summed by the values read |               |
//   |                        | (aggregate.h) into at most                            |               |
//   |                        | PlanLimits::heldRows distinct keys; every             |               |
//   |                        | sum a decimal of at most 38 digits (decimal.h), and   |               |
//   |                        | the statement's sum within them                       |               |
//   | fused query            | any other statement of a known shape, and those the   | fused.h       |
//   |                        | pass could not take (too many keys, a blob, a         |               |
//   |                        | sum that is no decimal)                               |               |
//   | direct                 | a statement whose exact sum passes 38 digits          | direct.h      |
//   | direct                 | every statement of a fused query that failed (but     | direct.h      |
//   |                        | interrupted: those fail as interrupted)               |               |
//
// Invariants, held by every way:
// - a statement's value is the sum of its rows' first column, 0 without rows;
// - a sum the program makes is exact, the sum of the decimals the database returned (one the database makes
//   is the database's own);
// - statements are told apart by their texts; a hash only finds them (StatementSet);
// - the program decides a condition only where its answer is the database's byte for byte;
// - a statement the planner cannot answer runs as the library wrote it, so that its message is its text's;
// - once the stop flag is set no further statement starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accountset/database.h"
#include "report/plan/companies.h"
#include "report/plan/shape.h"
#include "report/plan/statements.h"

// A fused query's parameters stay well inside SQLite's limit (32766) and PostgreSQL's (65535), and its
// branches inside SQLite's limit of terms in a compound select (500). Chunks of 8,000 literals also keep the
// prepared query of a 100,000-cell report small.
inline constexpr std::size_t kMaxParameters = 8000;
inline constexpr std::size_t kMaxBranches = 200;

enum class PlanKind { kFused, kDirect };

// A table's statements run directly instead of in a pass when each costs less than the rows the pass would
// read for it. A pass reads some 1.5 million rows a second. A direct statement found through the (MANDT,
// MATNR) index takes some 2 ms in the mixed report's mix, but a unit join or a month's range costs more: the
// example report's take 50 to 130 ms each at --scale 100. At 1,000 rows a statement, the example report for 50
// units ran its 1,450 statements directly in 74 s; at 4,000 it takes one pass a table, 0.9 s, and a 60-cell
// report at --scale 100 stays below its direct plan (0.92 of it).
inline constexpr std::size_t kRowsAStatementCosts = 4000;
// From this many statements of a table on, a pass is taken without counting its rows: they would run directly
// only on a table of two million rows, which a pass reads in less than the time they would take. Below, the rows
// are counted only up to statements x kRowsAStatementCosts, so that a count costs less than the statements.
inline constexpr std::size_t kCountBelow = 500;

// A table of at least twice this many rows is read in slices, each by the next connection free (Database::
// SlicesOf): a connection reads 250,000 rows in some 0.4 s, well above what opening it and merging its share
// cost, so that the big tables of a report end together instead of one after the other. Passes that read fewer
// rows in all run on the one connection: opening peers would cost them more than it gains.
inline constexpr std::size_t kSliceRows = 250000;

// What bounds a plan's work.
struct PlanLimits {
  // The distinct keys of a table's rows (the values its shapes' conditions read) that a pass holds: some
  // 600 bytes each while it runs (the key, its sums, the sorted index), so that 200,000 keep a pass near
  // 120 MB whatever the table's rows. A table of more is answered in the database, by fused queries.
  std::size_t heldRows = 200000;
  const StopFlag* stop = nullptr;  // once set, no further statement starts and the rest fail as interrupted
  bool collideHashes = false;      // a test's: every statement hashes alike, only the texts tell them apart
  // Tables read at the same time, each on a connection of its own in the one snapshot (passes.h).
  std::size_t jobs = 1;
};

// Told how many of a plan's statements are answered: those of a table at the end of its pass, one at a time
// those run directly.
using PlanProgress = std::function<void(std::size_t done, std::size_t total)>;

class ReportPlan {
 public:
  explicit ReportPlan(PlanKind kind, PlanLimits limits = {})
      : kind_(kind), limits_(limits), statements_(limits.collideHashes) {}

  // Takes a statement to run on `database`; the same statement on the same database has the same id.
  std::size_t Add(Database* database, std::string_view statement) { return statements_.Add(database, statement); }
  // Runs every statement taken, each account set's in one snapshot of it; `progress` (may be empty) is told
  // after each step.
  void Run(const PlanProgress& progress = {});

  [[nodiscard]] const Outcome& outcome(std::size_t id) const { return statements_[id].outcome; }
  // How the statement was answered: "fused query N, shape M", "direct, shape M" or "direct".
  [[nodiscard]] std::string PlanOf(std::size_t id) const;
  // The planner's queries as they ran, in order (for a trace file).
  [[nodiscard]] const std::vector<std::string>& fusedQueries() const { return log_.texts; }
  // Keep the queries' texts for fusedQueries() (a trace file asks for them).
  void KeepQueryTexts() { log_.keepTexts = true; }

 private:
  void RunFused(Database* database, const std::vector<std::size_t>& ids);
  // Whether a table's statements (`statements` of them) are answered by a pass over it (the rule above); its
  // rows, as far as counted, are added to *reading.
  bool WorthAPass(Database* database, const std::string& table, std::size_t statements, std::size_t* reading);
  void Answered(std::size_t statements);
  // Whether the program may decide the statement's conditions itself (the held rows' row of the table above).
  bool Decidable(Database* database, std::size_t id, std::vector<std::string_view>& literals);
  bool ShapeDecidable(Database* database, std::uint32_t shape);
  // Whether `column` ("YEB.MATNR"; "DWZD.DWZD_SAPCODE" is the dictionary's) of `table` is plain text.
  bool PlainText(Database* database, const std::string& table, const std::string& column);
  [[nodiscard]] bool StopSet() const { return limits_.stop != nullptr && limits_.stop->load(); }

  PlanKind kind_;
  PlanLimits limits_;
  StatementSet statements_;
  QueryLog log_;
  PlanProgress progress_;
  std::size_t done_ = 0;
  std::map<std::pair<Database*, std::string>, bool> plainText_;  // by database and "TABLE.COLUMN"
  std::map<std::pair<Database*, std::uint32_t>, bool> shapeDecidable_;
  CompaniesByKey companies_;  // of the account set running
};
