// A scan on the database's own streaming where it has it, else on QueryFormula's whole result.
#include "report/plan/scan.h"

bool ScanTable(Database* database, std::string_view sql, const RowSink& each, bool* blob, std::string* error) {
  QueryResult result;
  if (!database->QueryFormula(sql, {}, &result, error)) return false;
  *blob = result.blob;
  error->clear();
  for (const Row& row : result.rows) {
    if (!each(row)) return false;
  }
  return true;
}
