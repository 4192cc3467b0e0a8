/* A stand-in for the library behind the recorder: a few entry points that read the client's members, call its
 * operations and write its texts, so that the recorder's forwarding, member copies and log can be seen alone. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vornix/vornix.h>

#define EXPORT __attribute__((visibility("default")))

static char *copy(const char *text) {
  size_t n = strlen(text) + 1;
  char *p = malloc(n);
  if (p != NULL) memcpy(p, text, n);
  return p;
}

static void store(char **member, const char *text) {
  free(*member);
  *member = text[0] != '\0' ? copy(text) : NULL;
}

static const char *or_empty(const char *text) { return text != NULL ? text : ""; }

EXPORT int WLJE_IFInit(void *arg) {
  (void)arg;
  return VORNIX_OK;
}

EXPORT int WLJE_IFExit(void *arg) {
  (void)arg;
  return VORNIX_OK;
}

/* "S|CALL|YEAR|PERIODS": the call, the client's year as its GetSysDate answers it, and the period count member. */
EXPORT int WLJE_StorageMode(void *request) {
  VornixModeRequest *r = request;
  char text[VORNIX_RESULT_BUFFER_SIZE];
  if (r == NULL) return VORNIX_FAILED;
  snprintf(text, sizeof text, "S|%s|%s|%d", or_empty(r->pszCall),
           r->pClient != NULL ? or_empty(r->pClient->ops->GetSysDate(r->pClient, 0)) : "",
           r->pClient != NULL ? r->pClient->nPeriodCount : -1);
  if (r->pResult != NULL) strcpy(r->pResult, text);
  return VORNIX_OK;
}

/* The statement from a configuration answer, the client-code cache filled once, and the trace naming the
 * client's current year as the library sees it after the account-set switch. */
EXPORT int WLJE_SQLMode(void *request) {
  VornixSqlRequest *r = request;
  VornixClient *c;
  char text[512];
  if (r == NULL) return VORNIX_FAILED;
  c = r->pClient;
  if (c == NULL) return VORNIX_OK;
  snprintf(text, sizeof text, "select %s", or_empty(c->ops->GetLsCfg(c, "K", "d")));
  if (c->pszClientCode == NULL) store(&c->pszClientCode, or_empty(c->ops->GetLsCfgForYear(c, "MANDT", "000", "2004", 0)));
  store(&c->pszSQL, text);
  c->ops->SetMulTyDB(c, 12, "002", 0);
  snprintf(text, sizeof text, "trace %s %s", or_empty(r->pszCall), or_empty(c->pszCurrentYear));
  store(&c->pszTrace, text);
  return VORNIX_OK;
}

/* The batch bracket around the statement, then the result bound and initialised. */
EXPORT int WLJE_Calculate(void *request) {
  VornixCalcRequest *r = request;
  VornixSqlRequest sql;
  VornixResult *result;
  if (r == NULL || r->pClient == NULL || r->pReport == NULL) return VORNIX_OK;
  r->pClient->ops->PrepareCaSQL(r->pClient);
  memset(&sql, 0, sizeof sql);
  sql.pClient = r->pClient;
  sql.pszCall = r->pszFormula;
  sql.pszReportDate = r->pReport->pszReportDate;
  WLJE_SQLMode(&sql);
  r->pClient->ops->SetCaSQL(r->pClient);
  result = r->pResult;
  if (result != NULL) {
    result->nCounter = 0;
    if (result->pDataSet != NULL) {
      result->pDataSet->ops->SetActive(result->pDataSet, 0);
      result->pDataSet->ops->SetRemoteServer(result->pDataSet, r->pClient);
      result->pDataSet->ops->SetProviderName(result->pDataSet, "CaPvd");
    }
    result->bStatus = result->ops->IniResult(result) != 0 ? 1 : 0;
  }
  return VORNIX_OK;
}
