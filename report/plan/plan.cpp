// The plan that chooses: each account set's statements in one snapshot, each table's known shapes to the held
// rows where the program may decide them, to fused queries where not, and whatever is left run directly.
#include "report/plan/plan.h"

#include <algorithm>

#include "report/plan/direct.h"
#include "report/plan/held.h"
#include "report/plan/passes.h"
#include "report/plan/rollup.h"

std::string ReportPlan::PlanOf(std::size_t id) const {
  const Statement& s = statements_[id];
  if (s.fused != kNoShape) return "fused query " + std::to_string(s.fused + 1) + ", shape " + std::to_string(s.shape + 1);
  if (statements_.KnownOf(id) != nullptr) return "direct, shape " + std::to_string(s.shape + 1);
  return "direct";
}

void ReportPlan::Answered(std::size_t statements) {
  done_ += statements;
  if (progress_) progress_(done_, statements_.size());
}

void ReportPlan::Run(const PlanProgress& progress) {
  progress_ = progress;
  done_ = 0;
  // Account sets in the order the report first reaches them.
  std::vector<Database*> order;
  std::map<Database*, std::vector<std::size_t>> byDatabase;
  for (std::size_t id = 0; id < statements_.size(); ++id) {
    auto [it, added] = byDatabase.try_emplace(statements_[id].database);
    if (added) order.push_back(statements_[id].database);
    it->second.push_back(id);
  }
  for (Database* database : order) {
    const std::vector<std::size_t>& ids = byDatabase[database];
    std::string ignored;  // without a snapshot each statement still sees a consistent database of its own
    (void)database->BeginSnapshot(&ignored);
    if (kind_ == PlanKind::kFused) RunFused(database, ids);
    // Shape by shape, so that each shape's prepared statement serves all of its statements in a row.
    std::vector<std::size_t> direct;
    for (std::size_t id : ids) {
      if (!statements_[id].answered) direct.push_back(id);
    }
    std::stable_sort(direct.begin(), direct.end(),
                     [&](std::size_t a, std::size_t b) { return statements_[a].shape < statements_[b].shape; });
    for (std::size_t id : direct) {
      RunDirect(statements_, id, limits_.stop);
      Answered(1);
    }
    database->EndSnapshot();
  }
}

void ReportPlan::RunFused(Database* database, const std::vector<std::size_t>& ids) {
  // The known shapes' statements by table; the companies of those the program may decide with the unit join.
  std::map<std::string, std::vector<std::size_t>> byTable;
  std::vector<std::size_t> joined;
  for (std::size_t id : ids) {
    const KnownShape* shape = statements_.KnownOf(id);
    if (shape == nullptr) continue;
    byTable[shape->table].push_back(id);
    if (shape->unitJoin && ShapeDecidable(database, statements_[id].shape)) joined.push_back(id);
  }
  companies_.clear();
  FindCompanies(database, statements_, joined, limits_.stop, &companies_);
  std::vector<std::string_view> literals;
  std::vector<Pass> passes;
  std::size_t reading = 0;  // the rows the passes read, as far as counted
  for (auto& [table, tableIds] : byTable) {
    // Else run directly, with the statements of no shape.
    if (!WorthAPass(database, table, tableIds.size(), &reading)) continue;
    Pass pass;
    pass.table = table;
    pass.log.keepTexts = log_.keepTexts;
    for (std::size_t id : tableIds) (Decidable(database, id, literals) ? pass.held : pass.queried).push_back(id);
    if (!pass.held.empty() && limits_.jobs > 1) pass.slices = database->SlicesOf(table, kSliceRows, limits_.jobs);
    passes.push_back(std::move(pass));
  }
  // Peers only for passes worth their opening.
  const std::size_t jobs = reading >= kSliceRows ? limits_.jobs : 1;
  RunPasses(database, passes, jobs, statements_, companies_, limits_.heldRows, limits_.stop,
            [this](const Pass& pass) {
              std::size_t answered = 0;
              for (const auto* ids : {&pass.held, &pass.queried}) {
                for (std::size_t id : *ids) answered += statements_[id].answered ? 1 : 0;
              }
              Answered(answered);
            });
  // The passes' queries numbered in the order of their tables, whichever ended first.
  for (const Pass& pass : passes) {
    const auto first = static_cast<std::uint32_t>(log_.count);
    for (const auto* ids : {&pass.held, &pass.queried}) {
      for (std::size_t id : *ids) {
        if (statements_[id].fused != kNoShape) statements_[id].fused += first;
      }
    }
    log_.count += pass.log.count;
    log_.texts.insert(log_.texts.end(), pass.log.texts.begin(), pass.log.texts.end());
  }
}

bool ReportPlan::WorthAPass(Database* database, const std::string& table, std::size_t statements,
                            std::size_t* reading) {
  if (statements >= kCountBelow) {
    *reading += kSliceRows;  // uncounted: as big as a table worth slicing
    return true;
  }
  const std::size_t enough = statements * kRowsAStatementCosts;
  QueryResult count;
  std::string error;
  // Without a count the pass is taken: it is never far slower than the statements, which may be much slower.
  // An empty table counts null: a pass of nothing.
  if (!database->QueryFormula("select sum(1) from (select 1 from " + table + " YEB limit " +
                                  std::to_string(enough + 1) + ") C",
                              &count, &error) ||
      count.rows.empty() || count.rows[0].empty()) {
    *reading += kSliceRows;
    return true;
  }
  const double rows = NumberOf(count.rows[0][0]);
  if (rows > static_cast<double>(enough)) return false;
  *reading += static_cast<std::size_t>(rows);
  return true;
}

bool ReportPlan::ShapeDecidable(Database* database, std::uint32_t id) {
  const auto key = std::make_pair(database, id);
  if (auto it = shapeDecidable_.find(key); it != shapeDecidable_.end()) return it->second;
  const KnownShape& shape = *statements_.shape(id).known;
  bool decidable = Rollup::Decides(shape);
  for (const ShapeCondition& c : shape.conditions) decidable = decidable && PlainText(database, shape.table, c.reads);
  // The join's link compares the company with the dictionary's, byte for byte once both are plain text.
  if (shape.unitJoin) {
    decidable = decidable && PlainText(database, shape.table, "YEB.BUKRS") &&
                PlainText(database, shape.table, "DWZD.DWZD_SAPCODE");
  }
  shapeDecidable_.emplace(key, decidable);
  return decidable;
}

bool ReportPlan::Decidable(Database* database, std::size_t id, std::vector<std::string_view>& literals) {
  if (!ShapeDecidable(database, statements_[id].shape)) return false;
  const KnownShape& shape = *statements_.KnownOf(id);
  statements_.LiteralsOf(id, &literals);
  // Where the database turns texts into other bytes on the way, a range is decided the same byte for byte only
  // against a literal of ASCII characters: up to the first byte that differs, the value is that literal's.
  if (!database->ComparesTheBytesItReturns()) {
    for (const ShapeCondition& c : shape.conditions) {
      if (c.op == ShapeCondition::Op::kEqual || c.op == ShapeCondition::Op::kNotEqual) continue;
      const std::string_view literal = literals[c.literal];
      if (std::any_of(literal.begin(), literal.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) {
        return false;
      }
    }
  }
  return !shape.unitJoin || companies_.count(UnitKey(shape, literals)) != 0;
}

bool ReportPlan::PlainText(Database* database, const std::string& table, const std::string& column) {
  const std::size_t dot = column.find('.');
  const std::string alias = column.substr(0, dot), name = column.substr(dot + 1);
  const std::string owner = alias == "DWZD" ? "HZDWZD" : table;
  const auto key = std::make_pair(database, owner + "." + name);
  auto it = plainText_.find(key);
  if (it == plainText_.end()) it = plainText_.emplace(key, database->IsPlainTextColumn(owner, name)).first;
  return it->second;
}
