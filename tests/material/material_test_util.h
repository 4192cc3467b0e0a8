// A material function object set up the way the SQL-mode entry point leaves it, with a data client whose
// current year is 2004 and whose SAP client code is "800".
#pragma once

#include <string>
#include <string_view>

#include "engine/test_ffa.h"
#include "host/fake_appclient.h"
#include "material/ffwl.h"

inline constexpr Family kWLJE = kPlain;
inline constexpr Family kWLSL = kPlainSL;
inline constexpr Family kWLPZJE = kVoucherJE;
inline constexpr Family kWLPZSL = kVoucherSL;
inline constexpr Family kWLCBJE = kCostCentreJE;
inline constexpr Family kWLCBSL = kCostCentreSL;
inline constexpr Family kWLFLJE = kClassJE;
inline constexpr Family kWLFLSL = kClassSL;

// What the entry point of the family named `name` tells the function object: its kind and measure.
inline void SetFamilyOf(TFFWL& f, std::string_view name) {
#define VORNIX_TEST_FAMILY(F, kind, measure) \
  if (name == #F) f.SetFamilyKind(MaterialKind::kind, Measure::measure);
  VORNIX_FAMILIES(VORNIX_TEST_FAMILY)
#undef VORNIX_TEST_FAMILY
}

struct MaterialCall {
  FakeAppClient client;
  TFFWL f;

  MaterialCall() {
    client.sysDate = "2004";
    client.otherSysDate = "2005";
    client.config["HZ_MACODE"] = "800";
    HostTextAssign(client.pszCurrentYear, "20041231");
    HostTextAssign(client.pszLoginDate, "20040915");
  }

  // What the SQL-mode entry point does: prefixes and configuration of the family, the request's texts, then
  // BuildSQL.
  void Run(const Family& family, const std::string& call, const std::string& defUnit = "",
           const std::string& dateKind = "01", const std::string& reportDate = "200403") {
    UseFamily(f, family, &client);
    SetFamilyOf(f, family.name);
    f.asDefUnit = defUnit;
    f.asDateKind = dateKind;
    f.asReportDate = reportDate;
    f.nFlags = 0;
    AnsiString text = call;
    f.BuildSQL(text);
  }
};
