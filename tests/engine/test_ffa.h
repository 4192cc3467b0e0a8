// A concrete function object for the engine's tests and the four family configurations the entry points
// install.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/ffa.h"
#include "host/fake_appclient.h"

// Puts "YEB." in front of every identifier and remembers the order the identifiers were offered in.
class TestFFA final : public TFFA {
 public:
  AnsiString TranslateToken(std::string_view prefix, std::string_view, std::string_view token, bool) override {
    offered.emplace_back(token);
    return AnsiString(prefix) + AnsiString(token);
  }
  void BuildSQL(AnsiString&) override {}

  std::vector<std::string> offered;
};

struct Family {
  const char* name;
  int paramCount;
  const char* items;
  const char* fields;
};

inline constexpr Family kPlain{"WLJE", 6, "DQYE", "DQYE,WLBH,MATNR,BWKEY,BWTAR,JTDM,GSDM"};
inline constexpr Family kPlainSL{"WLSL", 6, "DQYE", "DQYE,WLBH,MATNR,BWKEY,BWTAR,JTDM,GSDM"};
inline constexpr Family kVoucherJE{"WLPZJE", 6, "DFFS,JFFS,DFLJ,JFLJ",
                                   "DFFS,JFFS,DFLJ,JFLJ,WLBH,MATNR,BWART,GRUND,BUKRS,KTOKK,BRSCH,MINDK,LNRZE,YWFW,"
                                   "JTDM,GSDM,YDLX"};
inline constexpr Family kVoucherSL{"WLPZSL", 6, kVoucherJE.items, kVoucherJE.fields};
inline constexpr Family kCostCentreJE{"WLCBJE", 7, "DFFS,JFFS,DFLJ,JFLJ", "DFFS,JFFS,DFLJ,JFLJ,WLBH,CBZX"};
inline constexpr Family kCostCentreSL{"WLCBSL", 7, kCostCentreJE.items, kCostCentreJE.fields};
inline constexpr Family kClassJE{"WLFLJE", 6, "DQYE", "DQYE,WLBH,WLFL,MATNR,BWKEY,BWTAR,BUKRS,JTDM,GSDM"};
inline constexpr Family kClassSL{"WLFLSL", 6, "DQYE", kClassJE.fields};
inline constexpr Family kFamilies[] = {kPlain,       kPlainSL,      kVoucherJE, kVoucherSL,
                                       kCostCentreJE, kCostCentreSL, kClassJE,   kClassSL};

// What a mode entry point does before it runs the mode: the family's prefixes and configuration, the client.
inline void UseFamily(TFFA& f, const Family& family, TAppClient* client) {
  f.asUserPrefix = std::string(family.name) + "(";
  f.asStorePrefix = std::string(family.name) + "_(";
  f.nParamCount = family.paramCount;
  f.SetItemList(family.items);
  f.SetFieldList(family.fields);
  f.pClient = client;
}
