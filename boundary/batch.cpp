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

namespace {

constexpr char kProvider[] = "CaPvd";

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
    const AnsiString further(HostTextView(req.pszFurther));
    ExpandMacroCalls(client, context, formula);
    ExpandDeptMacro(HostTextView(context->pszDeptCode), formula);

    client->PrepareCaSQL();
    bracketOpen = true;
    const AnsiString dateKind(HostTextView(context->pszDateKind));

    // The host's own words of the batch request travel on; SQL mode reads only the words set below.
    TSqlRequest sql{};
    if constexpr (sizeof(void*) == 4) {
      std::memcpy(&sql, &req, sizeof sql);
    } else {
      sql.reserved0 = req.word0;
      sql.reserved44 = req.word44;
    }
    sql.pClient = client;
    sql.nFlags = req.nFlags;
    sql.pszCall = formula.c_str();
    sql.pszReportAux = context->pszReportAux;
    sql.pszReportDate = context->pszReportDate;
    sql.pszDefUnit = context->pszDefUnitCode;
    sql.pszHostExtra1 = context->pszCategoryCode;
    sql.pszDateKind = dateKind.c_str();
    sql.pszHostExtra2 = further.c_str();
    sqlMode(&sql);  // its outcome is already in the client: the statement and the trace

    client->SetCaSQL();
    bracketOpen = false;
  } catch (...) {
    // Nothing of the engine may escape; the bracket is still closed and the result object still bound.
    if (bracketOpen) client->SetCaSQL();
  }

  if (TFuncResultObject* result = req.pResult) {
    result->nCounter = 0;
    if (TClientDataSet* data = result->pDataSet) {
      data->SetActive(0);
      data->SetRemoteServer(client);
      data->SetProviderName(kProvider);
    }
    result->bStatus = result->IniResult() != 0 ? 1 : 0;
  }
  return 0;
}
