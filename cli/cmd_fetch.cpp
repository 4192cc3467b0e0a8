// fetch: one formula stored (when typed in user form), its statement built by SQL mode and run on the account
// set; the value printed, and with --rows the rows behind it.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/interrupt.h"

namespace {

// A decimal as the value is shown, whichever database wrote it ("-101.000" and "-101" alike); other texts as
// they are.
std::string RowValue(const std::string& text) {
  if (text.find('.') == std::string::npos) return text;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() ? FormatValue(value) : text;
}

// The statement with its grouping columns in front of the sum and as its order:
// " select sum(X) from T group by  YEB.MATNR" gives " select YEB.MATNR, sum(X) from T group by  YEB.MATNR
// order by YEB.MATNR"; empty for a statement of another shape (the no-rows probe of a failed switch).
std::string DrillDownStatement(std::string_view sql) {
  constexpr std::string_view kSelect = " select ", kGroupBy = " group by ";
  const std::size_t group = sql.rfind(kGroupBy);
  if (sql.substr(0, kSelect.size()) != kSelect || group == std::string_view::npos) return "";
  std::string columns(sql.substr(group + kGroupBy.size()));
  while (!columns.empty() && columns.front() == ' ') columns.erase(0, 1);
  if (columns.empty() || columns.find_first_of("()'") != std::string::npos) return "";
  return std::string(kSelect) + columns + ", " + std::string(sql.substr(kSelect.size())) + " order by " + columns;
}

// The rows behind the value, one line a row. The drill-down names each row by what it is grouped by; the value
// stays the original statement's.
void PrintRows(Database& db, std::string_view sql, const QueryResult& result, const Edge& edge) {
  QueryResult drill;
  std::string error;
  const std::string named = DrillDownStatement(sql);
  const QueryResult& shown = !named.empty() && db.QueryFormula(named, &drill, &error) ? drill : result;
  for (const Row& row : shown.rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += '\t';
      line += row[i].has_value() ? edge.Out(RowValue(*row[i])) : "NULL";
    }
    std::cout << line << '\n';
  }
}

}  // namespace

int RunFetch(const Options& o) {
  FormulaJob job(o, RunsStatement::kYes);
  const Edge& edge = job.edge();
  CliAppClient& client = job.client();
  const ModeAnswer stored = job.Stored();
  if (stored.code != 0) {
    std::cerr << edge.Out(stored.text) << '\n';
    return kExitFormulaFailed;
  }
  if (job.SqlMode(stored.text) != 0) {
    std::cerr << edge.Out(client.trace()) << '\n';
    return kExitFormulaFailed;
  }
  QueryResult result;
  std::string error;
  if (!client.statementDatabase()->QueryFormula(client.sql(), &result, &error)) {
    if (Interrupted()) throw Failure(kExitInterrupted, "interrupted");
    // The formula asks more than any statement may: its own fault, as a formula the library refuses.
    if (client.statementDatabase()->lastFailure() == QueryFailure::kOutOfBounds) {
      std::cerr << "vornix fetch: the statement is refused: " << edge.Out(error) << '\n';
      return kExitFormulaFailed;
    }
    throw Failure(kExitEnvironment, "the statement failed on the account-set database: " + edge.Out(error) + "\n" +
                                        edge.Out(client.sql()));
  }
  if (o.rows) PrintRows(*client.statementDatabase(), client.sql(), result, edge);
  std::cout << FormatValue(SumOfFirstColumn(result)) << '\n';
  return kExitOk;
}
