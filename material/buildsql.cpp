// SQL mode of the material families: one stored call becomes one aggregate statement over the material table
// of the family (alias YEB), restricted to the code ranges, the period, the SAP client and the unit, with its
// trace text. The statement is handed to the host, never run here.
#include <string_view>

#include "engine/messages.h"
#include "engine/objectexpr.h"
#include "engine/sqltext.h"
#include "host/appclient.h"
#include "host/hosttext.h"
#include "material/ffwl.h"
#include "pubfunc/pubfunc.h"

namespace {

constexpr char kAlias[] = "YEB";
constexpr char kColumnPrefix[] = "YEB.";

// Flags of the movement items named in an item expression; several may hold at once.
struct ItemFlags {
  bool cumulative = false;  // DFLJ, JFLJ: document month up to the period
  bool periodic = false;    // DFFS, JFFS: document month equal to the period
  bool debit = false;       // JFFS, JFLJ: indicator "S", the sum keeps its sign
  bool credit = false;      // DFFS, DFLJ: indicator "H"
};

ItemFlags ReadItemFlags(const AnsiString& item) {
  const bool dflj = SeekTokenID(item, "DFLJ") != 0;
  const bool jflj = SeekTokenID(item, "JFLJ") != 0;
  const bool dffs = SeekTokenID(item, "DFFS") != 0;
  const bool jffs = SeekTokenID(item, "JFFS") != 0;
  return {dflj || jflj, dffs || jffs, jffs || jflj, dffs || dflj};
}

}  // namespace

void TFFWL::BuildSQL(AnsiString& call) {
  asStoreText = call;
  asLog = "[函数] " + asStoreText;
  asError.clear();

  SetFamilyKind();
  const bool movements = bPZ != 0 || bCB != 0;  // voucher and cost-centre families read documents

  AnsiString material, costCentre;
  if (bCB != 0) {
    BindParams(asStoreText, {&asParYear, &asParMonth, &asParUnit, &material, &costCentre, &asParItem, &asParCond,
                             nullptr, nullptr});
  } else {
    BindParams(asStoreText, {&asParYear, &asParMonth, &asParUnit, &material, &asParItem, &asParCond, nullptr,
                             nullptr, nullptr});
  }

  if (!ConnectAccountSet()) return;

  // The expressions go into brackets of the statement; one that could close them early, comment out or end
  // the rest, or leave a constant open would escape the client and unit restrictions. The condition is
  // checked as it stands without its account-set clause.
  const bool noCondition = asParCond == "0" || asParCond.empty();  // a call that stops before it has none
  const char* refused = !CheckObjectExpr(asParItem)                       ? msg::kItemExpr
                        : !noCondition && !CheckObjectExpr(asParCond) ? msg::kObjectExpr
                                                                      : nullptr;
  if (refused != nullptr) {
    asSQL = sql::kNoRows;
    asLog += sql::kFetchLog;
    asLog += refused;
    asError = refused;
    return;
  }

  ResolvePeriod(asParYear, asParMonth);

  if (asParUnit == "0") asParUnit = asDefUnit;
  const AnsiString unitCondition = UnitCondition(asParUnit, kAlias);

  const AnsiString materialRange = MakeRange(material, true);
  const AnsiString costCentreRange = bCB != 0 ? MakeRange(costCentre, true) : AnsiString();

  SetTableName();

  // The SAP client code is asked once and cached in the data client for every later call.
  asMandt.clear();
  if (pClient != nullptr) {
    if (HostTextView(pClient->pszClientCode).empty()) {
      const AnsiString answer(HostTextView(pClient->GetLsCfgForYear(
          "HZ_MACODE", "000", CaDate.asTableYear.c_str(), static_cast<int>(nFlags & kAnotherAccountSet))));
      // Should the cache not take the copy, this call still uses the answer; the next one asks again.
      if (!HostTextAssign(pClient->pszClientCode, answer)) asMandt = answer;
    }
    if (asMandt.empty()) asMandt = AnsiString(HostTextView(pClient->pszClientCode));
  }

  // An expression naming the client column restricts the client itself.
  const bool ownClientCondition = SeekTokenID(asParCond, "JTDM") != 0;

  AnsiString year = CaDate.asTableYear;
  if (year.empty() && pClient != nullptr) year = SubStr(HostTextView(pClient->pszCurrentYear), 1, 4);

  const ItemFlags items = ReadItemFlags(asParItem);
  const AnsiString item = TranslateText(kColumnPrefix, "", asParItem, false);
  const AnsiString condition = noCondition ? AnsiString() : TranslateText(kColumnPrefix, "", asParCond, false);

  AnsiString& s = asSQL;
  s.clear();
  s.reserve(320 + item.size() + condition.size() + unitCondition.size() + 2 * material.size() +
            2 * costCentre.size());
  if (movements) {
    s.append(" select ").append(items.debit ? "sum(" : "-sum(");
  } else {
    s.append(" select sum(");
  }
  s.append(item).append(")");
  s.append(" from   ").append(asTable);
  if (!movements) s.append(year).append(CaDate.asMonth);  // period tables: "MMYE200403"
  s.append(" YEB ");
  if (!asParUnit.empty()) s.append(" ,HZDWZD DWZD ");
  s.append(" where  ");
  s.append(RangeCondition("YEB.MATNR", materialRange));
  if (bCB != 0) s.append(" and ").append(RangeCondition("YEB.KOSTL", costCentreRange));
  if (movements) {
    s.append(" and YEB.GJAHR=");
    sql::AppendLiteral(s, year);
    s += ' ';
    if (items.cumulative) {
      s.append(" and substr(YEB.BLDAT,5,2)<=");
      sql::AppendLiteral(s, CaDate.asMonth);
    }
    if (items.periodic) {
      s.append(" and substr(YEB.BLDAT,5,2)=");
      sql::AppendLiteral(s, CaDate.asMonth);
    }
    if (items.debit) s.append(" and YEB.SHKZG='S' ");
    if (items.credit) s.append(" and YEB.SHKZG='H' ");
  }
  if (!noCondition) s.append(" and    (").append(condition).append(")");
  if (!ownClientCondition) {
    s.append(" and    YEB.MANDT=");
    sql::AppendLiteral(s, asMandt);
    s += ' ';
  }
  s.append(unitCondition);
  s.append(" group by ");
  s.append(bCB != 0 ? " YEB.MATNR,YEB.KOSTL" : " YEB.MATNR");

  // Every date macro begins with "@"; a statement without one is left as it is.
  if (asSQL.find('@') != AnsiString::npos) asSQL = ExpandDateMacros(asSQL, 0);
  asLog.reserve(asLog.size() + 12 + asSQL.size());
  asLog.append(" [取数SQL] ").append(asSQL);
}
