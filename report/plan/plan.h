// The report planner: every distinct statement of a report, answered together. Statements of a known shape
// (report/plan/shape.h) on one table of one account set are answered together: from the table's rows as far as they
// read them, fetched once and held by the program (report/plan/rollup.h), where it can decide their conditions itself;
// else by one query, one pass over the table into a pre-aggregate grouped by every column their conditions
// name and one branch a shape that joins a table of its literals with it. Any other statement, and every statement of a query that fails, runs directly: a known
// shape as its prepared statement with the literals bound, anything else as it stands. All of an account set's
// statements see one snapshot of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accountset/database.h"
#include "report/plan/rollup.h"
#include "report/plan/shape.h"

enum class PlanKind { kFused, kDirect };

// What bounds a plan's work.
struct PlanLimits {
  // A table's rows are held by the program (report/plan/rollup.h) up to this many (some megabytes); a larger
  // table is answered in the database, by fused queries of its shapes.
  std::size_t heldRows = 50000;
  const StopFlag* stop = nullptr;  // once set, no further statement starts and the rest fail as interrupted
};

// What a statement gave: its value (the sum of its rows' first column, 0 without rows), or the database's
// message.
struct Outcome {
  bool ok = false;
  double value = 0;
  std::string error;
};

// The value of a statement's rows: the sum of the first column, 0 when there are none.
[[nodiscard]] double SumOfFirstColumn(const QueryResult& result);

class ReportPlan {
 public:
  explicit ReportPlan(PlanKind kind, PlanLimits limits = {}) : kind_(kind), limits_(limits) {}

  // Takes a statement to run on `database`; the same statement on the same database has the same id.
  std::size_t Add(Database* database, std::string_view statement);
  // Runs every statement taken, each account set's in one snapshot of it.
  void Run();

  [[nodiscard]] const Outcome& outcome(std::size_t id) const { return statements_[id].outcome; }
  // How the statement was answered: "fused query N, shape M", "direct, shape M" or "direct".
  [[nodiscard]] std::string PlanOf(std::size_t id) const;
  // The fused queries as they ran, in order (for a trace file).
  [[nodiscard]] const std::vector<std::string>& fusedQueries() const { return fusedTexts_; }
  // Keep the fused queries' texts for fusedQueries() (a trace file asks for them).
  void KeepQueryTexts() { keepTexts_ = true; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  struct Statement {
    Database* database = nullptr;
    std::uint32_t shape = kNone;  // kNone: not split, `literals` holds the whole statement
    std::uint32_t fused = kNone;  // the fused query that answered it
    std::string literals;         // the literals, each ended by '\0'; or the statement
    Outcome outcome;
    bool answered = false;
  };
  struct ShapeEntry {
    std::string text;
    std::size_t literalCount = 0;
    std::optional<KnownShape> known;
  };
  // A statement by two independent hashes of its text (the text itself is not kept).
  struct Key {
    Database* database;
    std::size_t length;
    std::uint64_t words;
    std::size_t standard;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.words ^ k.standard); }
  };

  void RunFused(Database* database, const std::vector<std::size_t>& ids);
  // Whether the statement can be answered from its table's Rollup: its shape's conditions are the program's
  // to decide on that database, and so is its unit join (FindCompanies found its companies). `literals` is
  // room for the statement's literals, reused from one statement to the next.
  bool Rollable(Database* database, std::size_t id, std::vector<std::string_view>& literals);
  bool ShapeRollable(Database* database, std::uint32_t shape);
  // The companies of the unit conditions of every rollable statement with the unit join among `ids`, asked of
  // the database once for each distinct set of them.
  void FindCompanies(Database* database, const std::vector<std::size_t>& ids);
  [[nodiscard]] std::string UnitKey(const KnownShape& shape, const std::vector<std::string_view>& literals) const;
  bool RunRollup(Database* database, const std::string& table, const std::vector<std::size_t>& ids);
  bool RunFusedChunk(Database* database, const std::string& table, const std::vector<std::size_t>& ids);
  void RunDirect(std::size_t id);
  [[nodiscard]] std::vector<std::string_view> LiteralsOf(const Statement& s) const;
  void LiteralsOf(const Statement& s, std::vector<std::string_view>* out) const;  // into `out`, reused
  // Whether `column` ("YEB.MATNR"; "DWZD.DWZD_SAPCODE" is the dictionary's) of `table` is plain text.
  bool PlainText(Database* database, const std::string& table, const std::string& column);

  [[nodiscard]] bool StopSet() const { return limits_.stop != nullptr && limits_.stop->load(); }

  PlanKind kind_;
  PlanLimits limits_;
  bool keepTexts_ = false;
  std::deque<Statement> statements_;  // grows without copying what it holds
  std::unordered_map<Key, std::size_t, KeyHash> byKey_;
  std::vector<ShapeEntry> shapes_;
  std::unordered_map<std::string, std::uint32_t> shapeIds_;  // shapes share long beginnings: hashed, not ordered
  std::vector<std::string> fusedTexts_;
  std::size_t fusedCount_ = 0;
  std::map<std::pair<Database*, std::string>, bool> plainText_;  // by database and "TABLE.COLUMN"
  std::map<std::pair<Database*, std::uint32_t>, bool> shapeRollable_;
  std::map<std::string, Companies, std::less<>> companies_;  // by UnitKey, of the account set running
};
