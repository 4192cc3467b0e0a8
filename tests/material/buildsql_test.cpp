// SQL mode of the material families: the statement and trace text of one stored call, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gbk_test_util.h"
#include "material_test_util.h"

namespace {

// 2<1 is false for every row, so this statement is valid SQL that returns nothing. A call that is
// refused, or whose account set can't be connected, must leave exactly this text in asSQL and the
// reason in asError.
constexpr char kNoRows[] = "select distinct 8 from LSCONF where 2<1";
// What a default unit of 01 adds behind the client condition. LIKE '01%' also takes in longer unit
// codes such as 0101. The runs of blanks matter, because the statement is compared byte for byte.
constexpr char kUnit01[] =
    " and YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE '01%'   and DWZD.DWZD_MX='1'   and DWZD.DWZD_SAPCODE IS "
    "NOT NULL   ";

// A case that leaves out the last three fields runs with no default unit, date kind 01 and the
// report period March 2004, from which zero and negative years and months in a call are counted.
struct Case {
  const char* what;
  Family family;
  const char* call;
  std::string expectedSQL;
  const char* defUnit = "";
  const char* dateKind = "01";
  const char* reportDate = "200403";
};

// Each case gets a fresh MaterialCall, so a client code cached by an earlier run can't shape the
// statement.
void Check(const Case& c) {
  SCOPED_TRACE(std::string(c.what) + ": " + c.call);
  MaterialCall m;
  m.Run(c.family, c.call, c.defUnit, c.dateKind, c.reportDate);
  EXPECT_BYTES(m.f.asSQL, c.expectedSQL);
  EXPECT_BYTES(m.f.asLog, std::string("[函数] ") + c.call + " [取数SQL] " + c.expectedSQL);
  EXPECT_BYTES(m.f.asError, "");
}

// A single code 1001 becomes the range '1001' to '1001A'. Digits sort before letters, so 10015
// falls inside it as well. An open low end becomes '0' and an open high end 'A'.
TEST(BuildSQL, ComposesTheStatementOfEveryFamilyKindAndMeasure) {
  // Relative periods count from 200403: year 0 with month -3 crosses into 2003 and reads
  // MMYE200312. Periodic items compare the month with =, accumulated ones with <=. The sum is
  // negated unless the item holds a debit movement, so DFFS and a bare DMBTR give -sum, while
  // JFFS-DFLJ does not.
  const Case cases[] = {
      {"plain amount, no unit", kWLJE, "WLJE_(2004,3,0,1001,DQYE,0)",
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "YEB.MANDT='800'  group by  YEB.MATNR"},
      {"plain quantity, default unit joined", kWLSL, "WLSL_(2004,3,0,1001,DQYE,0)",
       std::string(" select sum(YEB.LBKUM) from   MMYE200403 YEB  ,HZDWZD DWZD  where  YEB.MATNR>='1001' and "
                   "YEB.MATNR<='1001A'  and    YEB.MANDT='800' ") +
           kUnit01 + " group by  YEB.MATNR",
       "01"},
      {"voucher amount, credit movement, own unit", kWLPZJE, "WLPZJE_(0,0,02,1001:1099,DFFS,0)",
       " select -sum(YEB.DMBTR) from   PSMMPZ YEB  ,HZDWZD DWZD  where  YEB.MATNR>='1001' and YEB.MATNR<='1099A'  "
       "and YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='H'  and    YEB.MANDT='800'  and "
       "YEB.BUKRS = DWZD_SAPCODE and DWZD.DWZD_BH LIKE '02%'   and DWZD.DWZD_MX='1'   and DWZD.DWZD_SAPCODE IS NOT "
       "NULL    group by  YEB.MATNR",
       "01"},
      {"voucher quantity, accumulated debit", kWLPZSL, "WLPZSL_(2004,3,0,1001,JFLJ,0)",
       " select sum(YEB.MENGE) from   PSMMPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)<='03' and YEB.SHKZG='S'  and    YEB.MANDT='800'  group by  "
       "YEB.MATNR"},
      {"voucher, all four flags", kWLPZJE, "WLPZJE_(2004,3,0,1001,JFFS-DFLJ,0)",
       " select sum(YEB.DMBTR-YEB.DMBTR) from   PSMMPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)<='03' and substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='S'  and "
       "YEB.SHKZG='H'  and    YEB.MANDT='800'  group by  YEB.MATNR"},
      {"voucher, no movement item negates", kWLPZJE, "WLPZJE_(2004,3,0,1001,DMBTR,0)",
       " select -sum(YEB.DMBTR) from   PSMMPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.GJAHR='2004'  and    YEB.MANDT='800'  group by  YEB.MATNR"},
      {"cost-centre amount, periodic debit, condition", kWLCBJE,
       "WLCBJE_(2004,3,0,1001,5001:5099,JFFS,CBZX LIKE '50%')",
       " select sum(YEB.JE) from   PSMMCBPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.KOSTL>='5001' and YEB.KOSTL<='5099A'  and YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)='03' and "
       "YEB.SHKZG='S'  and    (YEB.KOSTL LIKE '50%') and    YEB.MANDT='800'  group by  YEB.MATNR,YEB.KOSTL"},
      {"cost-centre quantity, accumulated credit", kWLCBSL, "WLCBSL_(2004,3,0,1001,5001,DFLJ,0)",
       " select -sum(YEB.SL) from   PSMMCBPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.KOSTL>='5001' and YEB.KOSTL<='5001A'  and YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)<='03' and "
       "YEB.SHKZG='H'  and    YEB.MANDT='800'  group by  YEB.MATNR,YEB.KOSTL"},
      {"class amount, JTDM restricts the client itself", kWLFLJE,
       "WLFLJE_(2004,3,0,1001,DQYE,JTDM='900' AND WLFL='A1')",
       " select sum(YEB.SALK3) from   MMFL200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "(YEB.MANDT='900' AND YEB.WLFL='A1') group by  YEB.MATNR"},
      {"class quantity, open high end", kWLFLSL, "WLFLSL_(2004,3,0,1001:,DQYE,0)",
       " select sum(YEB.LBKUM) from   MMFL200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='A'  and    "
       "YEB.MANDT='800'  group by  YEB.MATNR"},
      {"an empty object expression is no condition", kWLJE, "WLJE_(2004,3,0,1001,DQYE)",
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "YEB.MANDT='800'  group by  YEB.MATNR"},
      {"relative period across the year", kWLJE, "WLJE_(0,-3,0,:1099,DQYE,0)",
       " select sum(YEB.SALK3) from   MMYE200312 YEB  where  YEB.MATNR>='0' and YEB.MATNR<='1099A'  and    "
       "YEB.MANDT='800'  group by  YEB.MATNR"},
  };
  for (const Case& c : cases) Check(c);
}

// Each text becomes an SQL literal with every quote in it doubled: the unit O'N gives LIKE
// 'O''N%'. The A of the high end goes on before the closing quote, so the code '1001', quotes
// included, ends at '''1001''A'. O''N already has two quotes and comes out with four.
TEST(BuildSQL, QuotesCodesUnitsAndTheClientCodeWithTheirQuotesDoubled) {
  MaterialCall m;
  // This has to be set before Run, since the first run stores the client code and later ones don't
  // ask for it again.
  m.client.config["HZ_MACODE"] = "8'0";
  const char* call = "WLCBJE_(2004,3,0,'1001',O''N:P,JFFS,0)";
  m.Run(kWLCBJE, call, "O'N");
  EXPECT_BYTES(m.f.asSQL,
               " select sum(YEB.JE) from   PSMMCBPZ YEB  ,HZDWZD DWZD  where  YEB.MATNR>='''1001''' and "
               "YEB.MATNR<='''1001''A'  and YEB.KOSTL>='O''''N' and YEB.KOSTL<='PA'  and YEB.GJAHR='2004'  and "
               "substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='S'  and    YEB.MANDT='8''0'  and YEB.BUKRS = DWZD_SAPCODE "
               "and DWZD.DWZD_BH LIKE 'O''N%'   and DWZD.DWZD_MX='1'   and DWZD.DWZD_SAPCODE IS NOT NULL    group by  "
               "YEB.MATNR,YEB.KOSTL");
}

// The configuration is asked with an empty year when the call names the current one, and with the
// year itself otherwise: 2004 goes as an empty text, 2003 as 2003. This holds for PSMMPZ too,
// whose name carries no year and which is filtered by GJAHR instead.
TEST(BuildSQL, ReadsTheTableYearAndAsksTheConfigurationForThatYear) {
  struct YearCase {
    Family family;
    const char* call;
    const char* expectedSQL;
    std::vector<std::string> expectedCalls;
  } cases[] = {
      {kWLJE, "WLJE_(2004,3,0,1001,DQYE,0)",
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "YEB.MANDT='800'  group by  YEB.MATNR",
       {"GetSysDate(0)", "GetLsCfgForYear(HZ_MACODE,,0)"}},
      {kWLFLSL, "WLFLSL_(2003,12,0,1001,DQYE,0)",
       " select sum(YEB.LBKUM) from   MMFL200312 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "YEB.MANDT='800'  group by  YEB.MATNR",
       {"GetSysDate(0)", "GetLsCfgForYear(HZ_MACODE,2003,0)"}},
      {kWLPZJE, "WLPZJE_(2003,12,0,1001,JFFS,0)",
       " select sum(YEB.DMBTR) from   PSMMPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.GJAHR='2003'  and substr(YEB.BLDAT,5,2)='12' and YEB.SHKZG='S'  and    YEB.MANDT='800'  group by  "
       "YEB.MATNR",
       {"GetSysDate(0)", "GetLsCfgForYear(HZ_MACODE,2003,0)"}},
  };
  for (const YearCase& c : cases) {
    SCOPED_TRACE(c.call);
    MaterialCall m;
    HostTextAssign(m.client.pszCurrentYear, "2004-2005");  // only the first four bytes are the year
    m.Run(c.family, c.call);
    EXPECT_BYTES(m.f.asSQL, c.expectedSQL);
    EXPECT_EQ(m.client.calls, c.expectedCalls);
  }
}

TEST(BuildSQL, AsksForTheClientCodeOnceAndReusesTheCachedValue) {
  MaterialCall m;
  m.Run(kWLJE, "WLJE_(2004,3,0,1001,DQYE,0)");
  EXPECT_EQ(m.client.calls, (std::vector<std::string>{"GetSysDate(0)", "GetLsCfgForYear(HZ_MACODE,,0)"}));
  EXPECT_BYTES(HostTextView(m.client.pszClientCode), "800");

  m.client.calls.clear();
  m.client.config["HZ_MACODE"] = "900";  // a later answer would differ: the cache must win
  // ZTBH=002 also switches the account set, so the cached code must survive the switch: the date
  // is asked for again, the client code is not.
  m.Run(kWLPZJE, "WLPZJE_(2004,3,0,1001,JFFS,ZTBH=002)");
  EXPECT_EQ(m.client.calls, (std::vector<std::string>{"SetMulTyDB(12,002,0)", "GetSysDate(4)"}));
  EXPECT_NE(m.f.asSQL.find("YEB.MANDT='800' "), std::string::npos) << m.f.asSQL;
}

// An answer above zero carries on in the other account set. Both 0 and -1 stop the call with a
// message of their own, and SetMulTyDB is then the last request made.
TEST(BuildSQL, SwitchesTheAccountSetOrStopsWithTheNoRowsStatement) {
  struct SwitchCase {
    int answer;
    const char* expectedSQL;
    const char* expectedError;
    std::vector<std::string> expectedCalls;
  } cases[] = {
      {1,
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    ( "
       "2>1  AND YEB.MATNR=1001) and    YEB.MANDT='800'  group by  YEB.MATNR",
       "", {"SetMulTyDB(12,002,0)", "GetSysDate(4)", "GetLsCfgForYear(HZ_MACODE,2004,4)"}},
      {0, kNoRows, "连接帐套失败.", {"SetMulTyDB(12,002,0)"}},
      {-1, kNoRows, "没有连接该帐套的数据权限。", {"SetMulTyDB(12,002,0)"}},
  };
  // The switch uses up the ZTBH term and puts the true condition 2>1 in its place, so that the AND
  // behind it keeps a left side: the result is ( 2>1  AND YEB.MATNR=1001).
  const std::string call = "WLJE_(2004,3,0,1001,DQYE,ZTBH=002 AND WLBH=1001)";
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.answer);
    MaterialCall m;
    m.client.connectAnswer = c.answer;
    m.Run(kWLJE, call);
    EXPECT_BYTES(m.f.asSQL, c.expectedSQL);
    EXPECT_BYTES(m.f.asError, c.expectedError);
    const std::string tail =
        *c.expectedError == '\0' ? " [取数SQL] " + std::string(c.expectedSQL) : "[取数] " + std::string(c.expectedError);
    EXPECT_BYTES(m.f.asLog, "[函数] " + call + tail);
    EXPECT_EQ(m.client.calls, c.expectedCalls);
    // Run clears nFlags before BuildSQL, so a flag found here was set by this call, and only after
    // a successful connection.
    EXPECT_EQ(m.f.nFlags, c.answer > 0 ? TFFA::kAnotherAccountSet : 0u);
  }
}

// The condition stands in brackets of its own and the item in those of sum(), so an unmatched
// closing bracket would end them early. In WLBH='(' ) OR (2>1) a plain count balances, but the
// first bracket is inside a literal and must not be counted.
TEST(BuildSQL, RefusesItemAndObjectExpressionsThatCouldLeaveTheirBrackets) {
  struct RefusedCase {
    Family family;
    const char* call;
    const char* expectedError;
    std::vector<std::string> expectedCalls;
  } cases[] = {
      {kWLJE, "WLJE_(2004,3,0,1001,DQYE+'('),0)", "错误的取数对象式", {}},
      {kWLJE, "WLJE_(2004,3,0,1001,DQYE,WLBH='(' ) OR (2>1))", "错误的取数条件", {}},
      {kWLJE, "WLJE_(2004,3,0,1001,DQYE --,WLBH='1)", "错误的取数对象式", {}},  // the item is checked first
      {kWLCBJE, "WLCBJE_(2004,3,0,1001,5001,JFFS,WLBH='1001' --)", "错误的取数条件", {}},
      {kWLPZJE, "WLPZJE_(2004,3,0,1001,JFFS,ZTBH=002 AND WLBH='1)", "错误的取数条件", {"SetMulTyDB(12,002,0)"}},
      {kWLJE, "WLJE_(2004,3,0,1001,DQYE,WLBH=:1((') OR 1=1) --((' )))", "错误的取数条件", {}},
      {kWLSL, "WLSL_(2004,3,0,1001,LBKUM+:1((') OR 1=1) --((' )),0)", "错误的取数对象式", {}},
      {kWLFLJE, "WLFLJE_(2004,3,0,1001,DQYE,WLFL=$$'($$ OR 1=1) --')", "错误的取数条件", {}},
      {kWLCBSL, "WLCBSL_(2004,3,0,1001,5001,DFFS,WLBH=E'\\'' OR 1=1 OR ''=')", "错误的取数条件", {}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.call);
    MaterialCall m;
    m.Run(c.family, c.call);
    EXPECT_BYTES(m.f.asSQL, kNoRows);
    EXPECT_BYTES(m.f.asError, c.expectedError);
    EXPECT_BYTES(m.f.asLog, std::string("[函数] ") + c.call + "[取数] " + c.expectedError);
    // Refusal comes before the date and the client code are asked for. Only the ZTBH case records
    // a request, because the account set is switched before the condition is checked.
    EXPECT_EQ(m.client.calls, c.expectedCalls);
  }
}

// The macros don't use the call's own year and month. With login date 20040915 and period 200412,
// kind 03 fills in 20040901 and 20040915. Kind 01 takes year and month from the period but the day
// from the login date, giving 20041201 and 20041215.
TEST(BuildSQL, FillsDateMacrosFromTheLoginDateOrTheReportPeriod) {
  const Case cases[] = {
      {"date kind 03: the login date", kWLPZJE,
       "WLPZJE_(2004,3,0,1001,JFFS,BLDAT>='@YYYY@@MM@01' AND BLDAT<='@YYYY@@MM@@DD@')",
       " select sum(YEB.DMBTR) from   PSMMPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='S'  and    (YEB.BLDAT>='20040901' AND "
       "YEB.BLDAT<='20040915') and    YEB.MANDT='800'  group by  YEB.MATNR",
       "", "03", "200412"},
      {"another date kind: the report period, the login day", kWLPZJE,
       "WLPZJE_(2004,3,0,1001,JFFS,BLDAT>='@YYYY@@MM@01' AND BLDAT<='@YYYY@@MM@@DD@')",
       " select sum(YEB.DMBTR) from   PSMMPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='S'  and    (YEB.BLDAT>='20041201' AND "
       "YEB.BLDAT<='20041215') and    YEB.MANDT='800'  group by  YEB.MATNR",
       "", "01", "200412"},
      {"macros in a code", kWLJE, "WLJE_(2004,3,0,@YYYY@,DQYE,0)",
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='2004' and YEB.MATNR<='2004A'  and    "
       "YEB.MANDT='800'  group by  YEB.MATNR",
       "", "03"},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
