// A table's rows held by the program, as far as its known shapes read them:
//
//   select g0, ..., gN, c0, ... from TABLE YEB   (summed by g as they stream by: report/plan/aggregate.h)
//
// where g are the columns (or "substr(YEB.BLDAT,5,2)") that the shapes compare with their literals and c the
// columns they sum. Each shape's rows are sorted once and summed from the start, so that a statement of the
// shape is a lookup of its equal columns and two binary searches of its range: the thousands of statements of
// a report cost one plain pass over the table in the database. The program decides the conditions
// itself, so every column a condition reads must be plain text (Database::IsPlainTextColumn) and every
// condition "=", ">=" or "<=".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accountset/database.h"
#include "report/plan/companies.h"
#include "report/plan/decimal.h"
#include "report/plan/shape.h"

class Rollup {
 public:
  // Whether the program can decide `shape`'s conditions on the table's rows: "=", ">=", "<=" only.
  [[nodiscard]] static bool Decides(const KnownShape& shape);

  // Takes the columns of every shape it will answer.
  void Add(const KnownShape& shape);
  // The scan that fills it on `table`: every row, the columns the shapes read (the conditions' first, then the
  // sums'), for Aggregate to sum by the first.
  [[nodiscard]] std::string Scan(const std::string& table) const;
  [[nodiscard]] std::size_t groupCount() const { return groups_.size(); }
  [[nodiscard]] std::size_t sumCount() const { return sums_.size(); }
  // Takes the rows (at most one a key: Aggregate::Result); false when they are more than `maxRows`, or a sum column holds a value that is no
  // decimal of at most 38 digits (decimal.h), or their magnitudes sum past them: the shapes are then answered
  // by the database's sums.
  bool Load(QueryResult result, std::size_t maxRows);

  // The sum of `shape`'s column over the rows that meet its conditions with `literals` (with the unit join,
  // each row as many times as `companies` gives its company), exact: the sum of their decimals, the nearest
  // double to it. Nullopt when the sum leaves the range of exact sums (decimal.h). `id` names the shape: its
  // rows are sorted at its first statement and kept for the next.
  [[nodiscard]] std::optional<double> Sum(std::uint32_t id, const KnownShape& shape, const std::vector<std::string_view>& literals,
                           const Companies* companies);

 private:
  static constexpr std::uint32_t kNull = 0xFFFFFFFF;
  // A condition: a column's value against the statement's literal.
  struct Test {
    std::size_t column;
    ShapeCondition::Op op;
    std::size_t literal;
  };
  // Which of a shape's columns play which part; shapes alike share their sorted rows.
  struct Roles {
    std::vector<Test> equal;             // a column with one "=" condition
    std::vector<std::size_t> others;     // the columns of the other conditions (and the company, with the join)
    std::vector<Test> otherTests;
    std::optional<std::size_t> range;    // a column with one ">=" and one "<=": the binary searches'
    std::size_t low = 0, high = 0;       // its literals
    std::optional<std::size_t> company;  // with the join
    std::size_t sum = 0;
    [[nodiscard]] std::vector<std::size_t> Key() const;
  };
  // Rows without a null in a column the roles read, sorted by the equal columns, then the others, then the
  // range; one partition per value of the first two.
  struct Index {
    std::vector<std::uint32_t> rows;     // row numbers
    std::vector<Units> running;          // running[i * sums + s]: the sum of column s over rows[0..i), exact
    std::vector<std::uint32_t> starts;   // where each partition begins in rows, and rows.size() at the end
  };
  struct Known {
    Roles roles;
    const Index* index;
  };
  // A statement's conditions as ranks: its equal columns', its other columns' spans, its range's.
  struct Span {
    std::size_t column;
    std::uint32_t from, below, except;  // [from, below), less `except` ("<>")
  };
  struct Asked {
    std::vector<std::uint32_t> equal;
    std::vector<Span> spans;
    std::vector<std::size_t> times;  // with the join: how many times each company's rows count
    std::uint32_t low = 0, below = 0;
  };
  [[nodiscard]] Roles RolesOf(const KnownShape& shape) const;
  // The shape's roles and index, made at its first statement.
  const Known& KnownOf(std::uint32_t id, const KnownShape& shape);
  // The statement's conditions into `asked`; false when no row can meet them.
  bool Ask(const Roles& roles, const std::vector<std::string_view>& literals, const Companies* companies,
           Asked* asked) const;
  // The first partition not below the statement's equal columns, and a partition's order against them.
  [[nodiscard]] std::size_t FirstPartition(const Roles& roles, const Index& index, const Asked& asked) const;
  [[nodiscard]] int Order(const Roles& roles, const Index& index, std::size_t partition, const Asked& asked) const;
  [[nodiscard]] Index MakeIndex(const Roles& roles) const;
  // The sum columns of `rows` (after `groups` columns) into totals_; false as Load says.
  bool LoadSums(const std::vector<Row>& rows, std::size_t groups);
  // `rows` sorted by the ranks of `read`; true where a partition (of the first `partitionColumns`) begins.
  [[nodiscard]] std::vector<bool> SortRows(const std::vector<std::size_t>& read, std::size_t partitionColumns,
                                           std::vector<std::uint32_t>* rows) const;
  // A value's place among the distinct values of its column: rows compare by their ranks as their texts do.
  [[nodiscard]] std::uint32_t Rank(std::uint32_t row, std::size_t column) const {
    return ranks_[row * groups_.size() + column];
  }
  // The first rank whose value is not below `literal` (at or above: !after), or above it (after).
  [[nodiscard]] std::uint32_t Bound(std::size_t column, std::string_view literal, bool after) const;

  std::vector<std::string> groups_, sums_;
  std::vector<std::vector<std::string>> values_;  // each group column's distinct values, in order
  std::vector<std::uint32_t> ranks_;              // each row's ranks, groups_.size() a row; kNull for null
  std::vector<Units> totals_;                     // each row's sums, sums_.size() a row, in units of scales_
  std::vector<int> scales_;                       // each sum column's: its finest value's
  std::size_t rowCount_ = 0;
  std::map<std::uint32_t, Known> shapes_;              // by shape id
  std::map<std::vector<std::size_t>, Index> indexes_;  // by Roles::Key
};
