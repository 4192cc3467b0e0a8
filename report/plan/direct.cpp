// Statements run one by one: the way every statement the planner cannot answer together is answered, and
// the answer every other way must agree with.
#include "report/plan/direct.h"

#include <string>
#include <vector>

void RunDirect(StatementSet& statements, std::size_t id, const StopFlag* stop) {
  Statement& s = statements[id];
  s.answered = true;
  if (stop != nullptr && stop->load()) {
    s.outcome = {false, 0, kInterruptedMessage};
    return;
  }
  QueryResult rows;
  std::string error;
  bool ok = false;
  if (s.shape == kNoShape) {
    ok = s.database->QueryFormula(s.literals, &rows, &error);
  } else {
    const ShapeEntry& shape = statements.shape(s.shape);
    const std::vector<std::string_view> views = statements.LiteralsOf(id);
    const std::vector<std::string> literals(views.begin(), views.end());
    if (shape.known) ok = s.database->QueryFormula(shape.text, literals, &rows, &error);
    // A statement that fails runs again as the library wrote it, so that its message is the one for its text.
    if (!ok && (!shape.known || s.database->lastFailure() == QueryFailure::kRefused)) {
      ok = s.database->QueryFormula(JoinLiterals(shape.text, literals), &rows, &error);
    }
  }
  s.outcome = ok ? Outcome{true, SumOfFirstColumn(rows), ""} : Outcome{false, 0, error};
}
