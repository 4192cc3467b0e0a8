// A data client for the entry-point benchmarks: answers at once, records nothing, so that neither its time
// nor its memory grows with the number of calls.
#pragma once

#include "host/appclient.h"
#include "host/hosttext.h"

class QuietClient final : public TAppClient {
 public:
  QuietClient() {
    pszClientCode = pszModule = pszOwnUnitCode = pszOwnUnitName = pszSQL = pszTrace = nullptr;
    pszCurrentYear = HostTextAlloc("2004");
    pszLoginDate = HostTextAlloc("20040915");
    nPeriodCount = 12;
  }
  ~QuietClient() {
    for (char* text : {pszClientCode, pszCurrentYear, pszLoginDate, pszSQL, pszTrace}) HostTextFree(text);
  }
  int VORNIX_STDCALL SetMulTyDB(int, const char*, int) override { return 1; }
  const char* VORNIX_STDCALL GetSysDate(int) override { return "2004"; }
  const char* VORNIX_STDCALL GetLsCfg(const char*, const char* defaultValue) override { return defaultValue; }
  const char* VORNIX_STDCALL GetLsCfgForYear(const char*, const char*, const char*, int) override { return "800"; }
  void VORNIX_STDCALL PrepareCaSQL() override {}
  void VORNIX_STDCALL SetCaSQL() override {}
};
