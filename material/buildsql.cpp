// SQL mode of the material families: one stored call becomes one aggregate statement over the material table
// of the family (alias YEB), restricted to the code ranges, the period, the SAP client and the unit, with its
// trace text. The statement is handed to the host, never run here.
#include <string_view>

#include "engine/objectexpr.h"
#include "engine/sqltext.h"
#include "host/appclient.h"
#include "host/hosttext.h"
#include "material/ffwl.h"
#include "platform/texts.h"
#include "pubfunc/pubfunc.h"

namespace {

// More than the fixed words of the longest statement take, so that composing it allocates once.
constexpr std::size_t kFixedStatementBytes = 320;

constexpr char kAlias[] = "YEB";
constexpr char kColumnPrefix[] = "YEB.";
constexpr char kMaterialColumn[] = "YEB.MATNR";
constexpr char kCostCentreColumn[] = "YEB.KOSTL";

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

// The parts of a statement that the steps before the composition work out.
struct StatementParts {
  bool movements = false;    // the voucher and cost-centre families read documents
  bool costCentres = false;  // the cost-centre families also group by cost centre
  ItemFlags items;
  AnsiString item;  // the translated item expression
  bool hasCondition = false;
  AnsiString condition;            // the translated object expression
  AnsiString materialCondition;    // on the material code range
  AnsiString costCentreCondition;  // on the cost-centre code range (cost-centre families)
  AnsiString unitCondition;        // empty without a unit
  bool unitJoined = false;
  AnsiString year;          // the year of the period tables and of the documents
  AnsiString month;         // "03"
  bool ownClient = false;   // the condition restricts the client itself (JTDM)
  AnsiString mandt;
};

// " select sum(ITEM) from TABLE YEB  where RANGES [PERIOD] [ and (CONDITION)] [CLIENT] [UNIT] group by COLUMNS".
AnsiString Compose(const StatementParts& p, std::string_view table, std::size_t codeBytes) {
  AnsiString s;
  s.reserve(kFixedStatementBytes + p.item.size() + p.condition.size() + p.unitCondition.size() + 2 * codeBytes);
  if (p.movements) {
    s.append(" select ").append(p.items.debit ? "sum(" : "-sum(");
  } else {
    s.append(" select sum(");
  }
  s.append(p.item).append(")");
  s.append(" from   ").append(table);
  if (!p.movements) s.append(p.year).append(p.month);  // period tables: "MMYE200403"
  s.append(" ").append(kAlias).append(" ");
  if (p.unitJoined) s.append(" ,HZDWZD DWZD ");
  s.append(" where  ");
  s.append(p.materialCondition);
  if (p.costCentres) s.append(" and ").append(p.costCentreCondition);
  if (p.movements) {
    s.append(" and YEB.GJAHR=");
    sql::AppendLiteral(s, p.year);
    s += ' ';
    if (p.items.cumulative) {
      s.append(" and substr(YEB.BLDAT,5,2)<=");
      sql::AppendLiteral(s, p.month);
    }
    if (p.items.periodic) {
      s.append(" and substr(YEB.BLDAT,5,2)=");
      sql::AppendLiteral(s, p.month);
    }
    if (p.items.debit) s.append(" and YEB.SHKZG='S' ");
    if (p.items.credit) s.append(" and YEB.SHKZG='H' ");
  }
  if (p.hasCondition) s.append(" and    (").append(p.condition).append(")");
  if (!p.ownClient) {
    s.append(" and    YEB.MANDT=");
    sql::AppendLiteral(s, p.mandt);
    s += ' ';
  }
  s.append(p.unitCondition);
  s.append(" group by ");
  s.append(p.costCentres ? " YEB.MATNR,YEB.KOSTL" : " YEB.MATNR");
  return s;
}

}  // namespace

void TFFWL::BuildSQL(AnsiString& call) {
  asStoreText = call;
  asLog = txt::kFunctionLog + asStoreText;
  asError.clear();

  AnsiString material, costCentre;
  BindCall(material, costCentre);
  if (!ConnectAccountSet()) return;
  if (!CheckExpressions()) return;
  ResolvePeriod(asParYear, asParMonth);

  StatementParts parts;
  parts.movements = bPZ != 0 || bCB != 0;
  parts.costCentres = bCB != 0;
  if (asParUnit == "0") asParUnit = asDefUnit;
  parts.unitCondition = UnitCondition(asParUnit, kAlias);
  parts.unitJoined = !asParUnit.empty();
  const AnsiString materialRange = MakeRange(material, true);
  const AnsiString costCentreRange = parts.costCentres ? MakeRange(costCentre, true) : AnsiString();

  SetTableName();
  asMandt = ClientCode();
  parts.mandt = asMandt;
  parts.ownClient = SeekTokenID(asParCond, "JTDM") != 0;

  parts.year = CaDate.asTableYear;
  if (parts.year.empty() && pClient != nullptr) parts.year = SubStr(HostTextView(pClient->pszCurrentYear), 1, 4);
  parts.month = CaDate.asMonth;
  parts.items = ReadItemFlags(asParItem);
  parts.item = TranslateText(kColumnPrefix, "", asParItem, false);
  parts.hasCondition = !NoCondition();
  if (parts.hasCondition) parts.condition = TranslateText(kColumnPrefix, "", asParCond, false);
  parts.materialCondition = RangeCondition(kMaterialColumn, materialRange);
  if (parts.costCentres) parts.costCentreCondition = RangeCondition(kCostCentreColumn, costCentreRange);

  asSQL = Compose(parts, asTable, material.size() + costCentre.size());
  // Every date macro begins with "@"; a statement without one is left as it is.
  if (asSQL.find('@') != AnsiString::npos) asSQL = ExpandDateMacros(asSQL, 0);
  const std::string_view statementLog = txt::kStatementLog;
  asLog.reserve(asLog.size() + statementLog.size() + asSQL.size());
  asLog.append(statementLog).append(asSQL);
}

void TFFWL::BindCall(AnsiString& material, AnsiString& costCentre) {
  if (bCB != 0) {
    BindParams(asStoreText, {&asParYear, &asParMonth, &asParUnit, &material, &costCentre, &asParItem, &asParCond,
                             nullptr, nullptr});
  } else {
    BindParams(asStoreText, {&asParYear, &asParMonth, &asParUnit, &material, &asParItem, &asParCond, nullptr,
                             nullptr, nullptr});
  }
}

bool TFFWL::NoCondition() const { return asParCond == "0" || asParCond.empty(); }

bool TFFWL::CheckExpressions() {
  // The expressions go into brackets of the statement; one that could close them early, comment out or end
  // the rest, or leave a constant open would escape the client and unit restrictions. The condition is
  // checked as it stands without its account-set clause.
  if (!CheckObjectExpr(asParItem)) return Refuse(txt::kItemExpr);
  if (!NoCondition() && !CheckObjectExpr(asParCond)) return Refuse(txt::kObjectExpr);
  return true;
}

AnsiString TFFWL::ClientCode() {
  // The SAP client code is asked once and cached in the data client for every later call.
  if (pClient == nullptr) return {};
  if (HostTextView(pClient->pszClientCode).empty()) {
    const AnsiString answer(HostTextView(pClient->GetLsCfgForYear(
        "HZ_MACODE", "000", CaDate.asTableYear.c_str(), static_cast<int>(nFlags & kAnotherAccountSet))));
    // Should the cache not take the copy, this call still uses the answer; the next one asks again.
    if (!HostTextAssign(pClient->pszClientCode, answer)) return answer;
  }
  return AnsiString(HostTextView(pClient->pszClientCode));
}
