// The statements of a report as the planner holds them: each distinct statement once, split into its shape
// (report/plan/shape.h) and its literals, with its outcome once answered. A statement is found by a hash of its
// text and told apart from another by the text itself, so that two statements whose hashes meet never share
// an answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accountset/database.h"
#include "report/plan/shape.h"

// What a statement gave: its value (the sum of its rows' first column, 0 without rows), or the database's
// message.
struct Outcome {
  bool ok = false;
  double value = 0;
  std::string error;
};

inline constexpr std::uint32_t kNoShape = 0xFFFFFFFF;

struct Statement {
  Database* database = nullptr;
  std::size_t length = 0;           // of its text: most statements a hash finds differ in it
  std::uint32_t shape = kNoShape;   // kNoShape: not split, `literals` holds the whole statement
  std::uint32_t fused = kNoShape;   // the planner's query that answered it
  std::string literals;             // the literals, each ended by '\0'; or the statement
  Outcome outcome;
  bool answered = false;
};

struct ShapeEntry {
  std::string text;
  std::size_t literalCount = 0;
  std::optional<KnownShape> known;
};

class StatementSet {
 public:
  // `collide` (a test's): every statement's hash is the same, so that only their texts tell them apart.
  explicit StatementSet(bool collide = false) : collide_(collide) {}

  // The id of `statement` on `database`, taken as new when it is.
  std::size_t Add(Database* database, std::string_view statement);

  [[nodiscard]] std::size_t size() const { return statements_.size(); }
  [[nodiscard]] Statement& operator[](std::size_t id) { return statements_[id]; }
  [[nodiscard]] const Statement& operator[](std::size_t id) const { return statements_[id]; }
  [[nodiscard]] const ShapeEntry& shape(std::uint32_t id) const { return shapes_[id]; }
  // The statement's known shape, or null (not split, or of no shape the planner knows).
  [[nodiscard]] const KnownShape* KnownOf(std::size_t id) const;

  // The statement's literals into `out` (reused from one statement to the next); views into the set.
  void LiteralsOf(std::size_t id, std::vector<std::string_view>* out) const;
  [[nodiscard]] std::vector<std::string_view> LiteralsOf(std::size_t id) const;
  // The statement's text again. Invariant: TextOf(Add(db, s)) == s.
  [[nodiscard]] std::string TextOf(std::size_t id) const;

  // Each of `ids` answered with `outcome`.
  void AnswerAll(const std::vector<std::size_t>& ids, const Outcome& outcome);

 private:
  [[nodiscard]] std::uint64_t HashOf(std::string_view statement) const;

  bool collide_;
  std::deque<Statement> statements_;  // grows without copying what it holds
  // By hash and database: every statement of that hash, their texts compared.
  std::unordered_multimap<std::uint64_t, std::size_t> byHash_;
  std::vector<ShapeEntry> shapes_;
  std::unordered_map<std::string, std::uint32_t> shapeIds_;  // shapes share long beginnings: hashed, not ordered
};

// The planner's own queries as they ran: each numbered for PlanOf, their texts kept for a trace file.
struct QueryLog {
  bool keepTexts = false;
  std::size_t count = 0;
  std::vector<std::string> texts;
  // The next query's number, its text kept when asked.
  std::uint32_t Record(const std::string& sql) {
    if (keepTexts) texts.push_back(sql);
    return static_cast<std::uint32_t>(count++);
  }
};

// The value of a statement's rows: the sum of the first column, 0 when there are none.
[[nodiscard]] double SumOfFirstColumn(const QueryResult& result);
// A number the database returned, 0 for null.
[[nodiscard]] double NumberOf(const std::optional<std::string>& text);
