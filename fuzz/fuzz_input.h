// What every fuzz target shares: the input cut into a selector byte and texts, and the host objects a call
// needs (a data client, a report context) filled from those texts. An input is
//   selector byte, then texts separated by the byte 0x01: "\x02WLJE(1001,DQYE)\x01200403" is selector 2,
//   texts "WLJE(1001,DQYE)" and "200403".
// A text that the input does not have reads as empty, so every input is a valid call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/appclient.h"
#include "host/fake_appclient.h"
#include "host/hosttext.h"
#include "host/reportcontext.h"
#include "host/resultobject.h"

namespace fuzz {

inline constexpr char kSeparator = '\x01';

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    selector_ = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // texts_ joined with kSeparator == rest
    for (;;) {
      const std::size_t cut = rest.find(kSeparator);
      texts_.emplace_back(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
  [[nodiscard]] unsigned Selector() const { return selector_; }
  // The i-th text, empty when the input has fewer.
  [[nodiscard]] const std::string& Text(std::size_t i) const { return i < texts_.size() ? texts_[i] : empty_; }
  // The i-th text as the host passes it: null when the input has fewer texts, so null pointers are covered too.
  [[nodiscard]] const char* HostText(std::size_t i) const {
    return i < texts_.size() ? texts_[i].c_str() : nullptr;
  }
  // The first byte of the i-th text as a small number, 0 when it is missing.
  [[nodiscard]] unsigned Byte(std::size_t i) const {
    return Text(i).empty() ? 0u : static_cast<unsigned char>(Text(i)[0]);
  }

 private:
  unsigned selector_ = 0;
  std::vector<std::string> texts_;
  std::string empty_;
};

// A host text member: null for a missing text, else a copy from the shared allocator as the host would make it.
inline void SetHostText(char*& slot, const Input& in, std::size_t i) {
  if (const char* text = in.HostText(i)) HostTextAssign(slot, text);
}

// A data client whose answers and members come from the input, starting at text `first`: system date,
// HZ_MACODE, the SAP client code (GetLsCfgForYear), the current year, login date, module, own unit code and
// name, the client-code cache; `options` chooses a failing connection and null configuration answers.
inline void FillClient(FakeAppClient& client, const Input& in, std::size_t first, unsigned options) {
  client.sysDate = in.Text(first);
  client.otherSysDate = (options & 4) != 0 ? in.Text(first) + "1" : in.Text(first);
  client.connectSucceeds = (options & 1) == 0;
  client.configAnswersNull = (options & 2) != 0;
  if (in.HostText(first + 1) != nullptr) client.config["HZ_MACODE"] = in.Text(first + 1);
  if (in.HostText(first + 2) != nullptr) client.config["MANDT"] = in.Text(first + 2);
  SetHostText(client.pszCurrentYear, in, first + 3);
  SetHostText(client.pszLoginDate, in, first + 4);
  SetHostText(client.pszModule, in, first + 5);
  SetHostText(client.pszOwnUnitCode, in, first + 6);
  SetHostText(client.pszOwnUnitName, in, first + 7);
  SetHostText(client.pszClientCode, in, first + 8);
  client.nPeriodCount = (options & 8) != 0 ? static_cast<std::int32_t>(in.Byte(first + 9)) - 64 : 12;
}

// A report context that owns its texts; every member the library reads comes from the input from text `first`.
struct Context {
  TReportContext report{};
  std::vector<std::string> texts;

  Context(const Input& in, std::size_t first) {
    char* TReportContext::*members[] = {
        &TReportContext::pszReportDate,  &TReportContext::pszReportAux,      &TReportContext::pszDateKind,
        &TReportContext::pszDefUnitCode, &TReportContext::pszUnitName,       &TReportContext::pszDeptCode,
        &TReportContext::pszKind12Name,  &TReportContext::pszCategoryCode,   &TReportContext::pszCategoryName,
        &TReportContext::pszAmountUnitCode, &TReportContext::pszAmountUnitName,
    };
    texts.reserve(std::size(members));
    for (std::size_t i = 0; i < std::size(members); ++i) {
      const char* text = in.HostText(first + i);
      texts.emplace_back(text == nullptr ? "" : text);
      report.*members[i] = text == nullptr ? nullptr : texts.back().data();
    }
    // 10, 11 and 12 have meanings; anything else is the client's own unit.
    report.nUnitKind = 8 + static_cast<std::int32_t>(in.Byte(first + std::size(members)) % 6);
  }
};

// A batch call's result object, whose data set takes the binding and keeps nothing; IniResult answers that
// there is a result.
class NullDataSet final : public TClientDataSet {
 public:
  void VORNIX_STDCALL SetActive(int) override {}
  void VORNIX_STDCALL SetRemoteServer(TAppClient*) override {}
  void VORNIX_STDCALL SetProviderName(const char*) override {}
};

class BatchResult final : public TFuncResultObject {
 public:
  explicit BatchResult(TClientDataSet* data) {
    std::fill(std::begin(reserved0), std::end(reserved0), 0);
    std::fill(std::begin(reserved1), std::end(reserved1), 0);
    std::fill(std::begin(reserved2), std::end(reserved2), 0);
    nCounter = 7;
    bStatus = 0;
    pDataSet = data;
  }
  int VORNIX_STDCALL IniResult() override { return 1; }
};

}  // namespace fuzz
