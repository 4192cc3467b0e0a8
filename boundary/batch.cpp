// The batch driver: a report formula's macros expanded, its statement built by the family's own SQL-mode entry
// inside the data client's batch bracket, and the host's result object bound to the provider "CaPvd".
#include <cstring>

#include "boundary/modes.h"
#include "boundary/records.h"
#include "engine/macros.h"
#include "host/appclient.h"
#include "host/hosttext.h"
#include "host/reportcontext.h"
#include "host/resultobject.h"
#include "platform/texts.h"

namespace {

// Runs the family's SQL mode for the expanded formula; its outcome is left in the client: the statement and the
// trace.
void BuildStatement(const TCalcRequest& req, const AnsiString& formula, SqlModeStep sqlMode) {
  const TReportContext* context = req.pReport;
  const AnsiString further(HostTextView(req.pszFurther));
  const AnsiString dateKind(HostTextView(context->pszDateKind));

  // The host's own words of the batch request travel on; SQL mode reads only the words set below.
  TSqlRequest sql{};
  if constexpr (sizeof(void*) == 4) {
    std::memcpy(&sql, &req, sizeof sql);
  } else {
    sql.reserved0 = req.word0;
    sql.reserved44 = req.word44;
  }
  sql.pClient = req.pClient;
  sql.nFlags = req.nFlags;
  sql.pszCall = formula.c_str();
  sql.pszReportAux = context->pszReportAux;
  sql.pszReportDate = context->pszReportDate;
  sql.pszDefUnit = context->pszDefUnitCode;
  sql.pszHostExtra1 = context->pszCategoryCode;
  sql.pszDateKind = dateKind.c_str();
  sql.pszHostExtra2 = further.c_str();
  sqlMode(&sql);
}

// What SQL mode stores for a call it cannot build: the no-rows statement, and the reason in the trace.
void StoreRefusal(TAppClient* client, std::string_view formula, const char* reason) {
  AnsiString trace(txt::kFunctionLog);
  trace.append(formula).append(txt::kFetchLog).append(reason);
  StoreNoRows(client, trace);
}

}  // namespace

int RunBatch(void* request, SqlModeStep sqlMode) {
  if (request == nullptr) return 0;
  const TCalcRequest& req = *static_cast<TCalcRequest*>(request);
  TAppClient* client = req.pClient;
  const TReportContext* context = req.pReport;
  if (client == nullptr || context == nullptr) return 0;  // outside what the host may send

  bool bracketOpen = false;
  try {
    AnsiString formula(HostTextView(req.pszFormula));
    const bool expanded = ExpandMacroCalls(client, context, formula);
    if (expanded) ExpandDeptMacro(HostTextView(context->pszDeptCode), formula);

    // A formula that cannot be built still goes through the bracket, so that the host runs the no-rows
    // statement for this cell instead of the previous cell's, and finds the reason in the trace.
    client->PrepareCaSQL();
    bracketOpen = true;
    if (expanded) {
      BuildStatement(req, formula, sqlMode);
    } else {
      StoreRefusal(client, HostTextView(req.pszFormula), txt::kTooLong);
    }
    client->SetCaSQL();
    bracketOpen = false;
  } catch (...) {
    // Nothing of the engine may escape. The cell still goes through the bracket with the no-rows statement,
    // before it opened (the formula's copy, the macros) as after, so that the host never runs the previous
    // cell's statement for it; the result object is still bound.
    if (!bracketOpen) client->PrepareCaSQL();
    StoreNoRows(client, FailureTrace(std::current_exception()));
    client->SetCaSQL();
  }

  if (TFuncResultObject* result = req.pResult) {
    result->nCounter = 0;
    if (TClientDataSet* data = result->pDataSet) {
      data->SetActive(0);
      data->SetRemoteServer(client);
      data->SetProviderName(txt::kProvider);
    }
    result->bStatus = result->IniResult() != 0 ? 1 : 0;
  }
  return 0;
}
