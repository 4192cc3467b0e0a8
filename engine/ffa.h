// The function object: everything one report function call needs while it is processed (its two written
// forms, the split parameters, the family's configuration, the host objects of the request, the period) and
// the steps that the entry points and the statement builder chain together. Its outputs are asStoreText or
// asUserText, asSQL and asLog, and asError (empty on success).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/ansistring.h"
#include "platform/stringlist.h"

class TAppClient;
struct TReportContext;  // the host's report context, declared with the request records

// The financial period of a call, as the statement builder uses it.
struct TFiCaDate {
  AnsiString asYear;       // resolved year in decimal
  AnsiString asMonth;      // resolved month, "0" in front below 10: "03"
  AnsiString asTableYear;  // suffix of year-specific tables: empty for the account set's current year
  bool bAtMark = false;    // the month parameter carried a trailing "@"
};

class TFFA {
 public:
  TFFA() = default;
  virtual ~TFFA() = default;
  TFFA(const TFFA&) = delete;
  TFFA& operator=(const TFFA&) = delete;

  // ---- The family's lists and the call's parameters ----

  TStringList slItems;   // fetch items the family offers ("DQYE")
  TStringList slFields;  // the items, then the field names its conditions may use
  TStringList slParams;  // parameters of the call being processed, edited in place by storage and user mode

  // ---- Texts of the call ----

  AnsiString asUserText;   // user form: "WLJE(2005,3,1001,DQYE)"
  AnsiString asStoreText;  // storage form: "WLJE_(2005,3,0,1001,DQYE,0)"
  AnsiString asSQL;
  AnsiString asLog;
  AnsiString asError;  // empty unless the last operation failed

  TFiCaDate CaDate;

  AnsiString asParYear;   // parameter 1: absolute, or 0 and below counting back from the report date
  AnsiString asParMonth;  // parameter 2: the same, possibly with a trailing "@"
  AnsiString asParUnit;   // parameter 3: unit code, "0" for asDefUnit
  AnsiString asParItem;   // second-to-last parameter: the item expression
  AnsiString asParCond;   // last parameter: the object expression, "0" for none
  AnsiString asTable;
  AnsiString asAcctSetNo;  // account set named by the object expression; empty for the current one
  AnsiString asMeasure;    // "JE" or "SL"
  AnsiString asDateKind;
  AnsiString asMandt;
  AnsiString asCategory;  // the family group's name ("物料类"), set at initialisation for the host; no step reads it
  AnsiString asUserPrefix;   // "WLJE("
  AnsiString asStorePrefix;  // "WLJE_("
  int nParamCount = 0;       // parameters of the storage form: 6, or 7 for the cost-centre families

  // ---- The request's host objects and texts (borrowed for the call) ----
  // The object records every word of the request as the host handed it. pReport, pHostAux, asReportAux and the
  // two extra texts are read by no step of the material families; they stay so that what the object holds of a
  // request is whole, as a trace of the call in a debugger shows it.

  TAppClient* pClient = nullptr;
  TReportContext* pReport = nullptr;
  void* pHostAux = nullptr;  // kept, never dereferenced
  AnsiString asReportAux;
  AnsiString asReportDate;  // YYYYMM..., the base of relative years and months
  AnsiString asDefUnit;
  AnsiString asHostExtra1;
  std::uint32_t nFlags = 0;  // kAnotherAccountSet while another account set is connected
  AnsiString asHostExtra2;

  static constexpr std::uint32_t kAnotherAccountSet = 4;

  // ---- Operations, in the order of the table of virtual operations ----

  // Replaces slItems by the names of a comma-separated list: "DFFS,JFFS" gives DFFS and JFFS, trimmed.
  virtual void SetItemList(std::string_view list);
  // The same for slFields.
  virtual void SetFieldList(std::string_view list);
  // slParams joined by single commas: 2005, 3, 0 give "2005,3,0"; no entries give "".
  [[nodiscard]] virtual AnsiString JoinParams();
  // True for an acceptable year (-88..0 relative, 1918..9998 absolute) and month (within the data client's
  // period count either way, a trailing "@" allowed).
  [[nodiscard]] virtual bool CheckPeriod(std::string_view year, std::string_view month);
  // True when the item expression uses only names of slItems joined by numbers, arithmetic, brackets, commas
  // and ROUND: "DFFS-JFFS", "(DFFS+JFFS)*2".
  [[nodiscard]] virtual bool CheckItemExpr(std::string_view expression);
  // A code parameter in the one form "low:high". With the prefix flag a single code stands for every code that
  // begins with it: "1001" gives "1001:1001A" ("A" sorts after every digit), "1001:" gives "1001:A", ":1099"
  // gives "0:1099A", "1001:1099" gives "1001:1099A"; without it "1001" gives "1001:1001".
  [[nodiscard]] virtual AnsiString MakeRange(std::string_view code, bool prefix);
  // The condition on `column` for a range, with literals quoted and ending with a blank:
  // ("YEB.MATNR", "1001:1001") gives "YEB.MATNR='1001' ", ("YEB.MATNR", "0:1099A") gives
  // "YEB.MATNR>='0' and YEB.MATNR<='1099A' ".
  [[nodiscard]] virtual AnsiString RangeCondition(std::string_view column, std::string_view range);
  // Takes a "ZTBH=code" clause out of asParCond (it becomes " 2>1 ") and switches the data client to that
  // account set. False when the switch failed or was refused: asSQL then yields no rows and asError says why.
  [[nodiscard]] virtual bool ConnectAccountSet();
  // The SQL form of one identifier of an item or object expression.
  [[nodiscard]] virtual AnsiString TranslateToken(std::string_view prefix, std::string_view prefix2,
                                                  std::string_view token, bool flag) = 0;
  // Every identifier outside single-quoted constants replaced by its TranslateToken; everything between them
  // unchanged. With a TranslateToken that prefixes "YEB.": "DFFS-JFFS" gives "YEB.DFFS-YEB.JFFS".
  [[nodiscard]] virtual AnsiString TranslateText(std::string_view prefix, std::string_view prefix2,
                                                 std::string_view text, bool flag);
  // Splits a call into slParams and writes parameter i + 1 into outputs[i] (null outputs are skipped, parameters
  // from the tenth on are only kept in slParams); then moves a trailing "@" of asParMonth into CaDate.bAtMark.
  virtual void BindParams(const AnsiString& call, const std::array<AnsiString*, 9>& outputs);
  // Storage mode: asUserText <- the call; asStoreText <- its storage form, or asError <- the message.
  virtual void MakeStorageText(AnsiString call);
  // User mode: asStoreText <- the call; asUserText <- its user form. Never fails.
  virtual void MakeUserText(AnsiString call);
  // Resolves year and month against asReportDate and the data client into CaDate; never fails.
  virtual void ResolvePeriod(std::string_view year, std::string_view month);
  // SQL mode: builds asSQL and asLog from a stored call.
  virtual void BuildSQL(AnsiString& call) = 0;

  // A call that may not be run: asSQL <- the no-rows statement, the trace's failure line and asError <- the
  // message. Answers false, for the caller's return.
  bool Refuse(const char* message);

  // True when the text holds one of "AND", "OR", "NOT", "=", "<", ">", "LIKE", "MX" or " IN" anywhere
  // (case-sensitive, on character boundaries): storage mode then reads the last parameter as an object
  // expression.
  [[nodiscard]] bool HasCondition(std::string_view text) const;

  // The join condition that restricts `alias` to the detail units whose number begins with `unit`; empty for
  // an empty unit. Its text expects the unit dictionary joined as "HZDWZD DWZD".
  [[nodiscard]] AnsiString UnitCondition(std::string_view unit, std::string_view alias) const;
  // The statement with "@YYYY@", "@MM@" and "@DD@" replaced by the year, month and day of the report's period
  // (asDateKind other than "03") or of the data client's login date ("03"); the day is always the login date's.
  // The values are written with single quotes doubled, since a macro stands inside a quoted constant.
  // `mode` is passed on to ReplaceMacro and has no effect.
  [[nodiscard]] AnsiString ExpandDateMacros(std::string_view text, int mode) const;
  // Every occurrence of `macro` replaced by `value`, left to right, without overlap; the inserted value is not
  // searched again. Occurrences are found on character boundaries. `mode` has no effect.
  // ReplaceMacro("@YYYY@-@YYYY@", "@YYYY@", "2004", 0) == "2004-2004".
  [[nodiscard]] static AnsiString ReplaceMacro(std::string_view text, std::string_view macro,
                                               std::string_view value, int mode);

 private:
  [[nodiscard]] int PeriodCount() const;
};
