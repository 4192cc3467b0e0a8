// A data client for the engine's tests: configurable answers, a record of the calls it received, and text
// members owned the way the host owns them (from the shared allocator).
#pragma once

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/appclient.h"
#include "host/hosttext.h"

class FakeAppClient final : public TAppClient {
 public:
  FakeAppClient() {
    std::fill(std::begin(reserved0), std::end(reserved0), 0);
    std::fill(std::begin(reserved1), std::end(reserved1), 0);
    std::fill(std::begin(reserved2), std::end(reserved2), 0);
    std::fill(std::begin(reserved3), std::end(reserved3), 0);
    std::fill(std::begin(reserved4), std::end(reserved4), 0);
    std::fill(std::begin(reserved5), std::end(reserved5), 0);
    pszClientCode = pszCurrentYear = pszLoginDate = pszModule = nullptr;
    pszOwnUnitCode = pszOwnUnitName = pszSQL = pszTrace = nullptr;
    nPeriodCount = 12;
  }
  ~FakeAppClient() {
    for (char** text : {&pszClientCode, &pszCurrentYear, &pszLoginDate, &pszModule, &pszOwnUnitCode,
                        &pszOwnUnitName, &pszSQL, &pszTrace}) {
      HostTextFree(*text);
    }
  }

  int VORNIX_STDCALL SetMulTyDB(int kind, const char* accountSet, int reserved) override {
    calls.push_back("SetMulTyDB(" + std::to_string(kind) + "," + Text(accountSet) + "," +
                    std::to_string(reserved) + ")");
    if (connectAnswer.has_value()) return *connectAnswer;
    return connectSucceeds ? 1 : 0;
  }
  const char* VORNIX_STDCALL GetSysDate(int kind) override {
    calls.push_back("GetSysDate(" + std::to_string(kind) + ")");
    answer = kind == 4 ? otherSysDate : sysDate;
    return answer.empty() ? nullptr : answer.c_str();
  }
  const char* VORNIX_STDCALL GetLsCfg(const char* key, const char* defaultValue) override {
    calls.push_back("GetLsCfg(" + Text(key) + ")");
    if (configAnswersNull) return nullptr;
    auto it = config.find(Text(key));
    answer = it == config.end() ? Text(defaultValue) : it->second;
    return answer.c_str();
  }
  const char* VORNIX_STDCALL GetLsCfgForYear(const char* key, const char* defaultValue, const char* yearSuffix,
                                             int kind) override {
    calls.push_back("GetLsCfgForYear(" + Text(key) + "," + Text(yearSuffix) + "," + std::to_string(kind) + ")");
    auto it = config.find(Text(key));
    answer = it == config.end() ? Text(defaultValue) : it->second;
    return answer.c_str();
  }
  void VORNIX_STDCALL PrepareCaSQL() override { calls.push_back("PrepareCaSQL()"); }
  void VORNIX_STDCALL SetCaSQL() override { calls.push_back("SetCaSQL()"); }

  std::string sysDate = "2004";       // GetSysDate(0)
  std::string otherSysDate = "2004";  // GetSysDate(4)
  bool connectSucceeds = true;
  std::optional<int> connectAnswer;  // when set, what SetMulTyDB answers instead of 1 or 0
  std::map<std::string, std::string> config;
  bool configAnswersNull = false;  // GetLsCfg answers null (the empty text) instead of a value
  std::vector<std::string> calls;

 private:
  static std::string Text(const char* p) { return std::string(HostTextView(p)); }
  std::string answer;  // the last text answer, valid until the next call
};
