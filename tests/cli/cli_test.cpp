// The vornix command line end to end: the built program, run with arguments and standard input, its output and
// exit code checked byte for byte. The program loads the built library by name, as the real host does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/account_set.h"
#include "cli/run_program.h"

namespace {

// The library's own messages: UTF-8 as the program prints them, and the GBK bytes of --encoding gbk.
const std::string kParamCount = "错误的参数个数";
const std::string kItemExpr = "错误的取数对象式";
const std::string kPeriod = "错误的财务日期";
const std::string kParamCountGbk = "\xb4\xed\xce\xf3\xb5\xc4\xb2\xce\xca\xfd\xb8\xf6\xca\xfd";
const std::string kMaterialGbk = "\xce\xef\xc1\xcf";  // 物料

const std::string kBalance1001 =
    " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
    "YEB.MANDT='000'  group by  YEB.MATNR";

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string input;
  int exitCode;
  std::string out;
  std::string err;
  bool errIsPart = false;  // err need only occur in stderr (the program's own messages, with context)
};

// Replaces "{DB}" in the arguments by the path of the test's account set.
std::vector<std::string> WithDatabase(std::vector<std::string> args, const std::string& db) {
  for (std::string& a : args) {
    if (a == "{DB}") a = db;
  }
  return args;
}

void Check(const std::vector<Case>& cases, const std::string& db = "") {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = RunProgram(WithDatabase(c.args, db), c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.errIsPart) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(Storage, PrintsTheStorageFormOrTheLibrarysErrorText) {
  Check({
      {"typical", {"storage", "WLJE(1001,DQYE)"}, "", 0, "WLJE_(0,0,0,1001,DQYE,0)\n", ""},
      {"period given", {"storage", "WLSL(2004,3,1001,DQYE)"}, "", 0, "WLSL_(2004,3,0,1001,DQYE,0)\n", ""},
      {"wrong count", {"storage", "WLJE(DQYE)"}, "", 1, "", kParamCount + "\n"},
      {"wrong item", {"storage", "WLJE(1001,DFFS)"}, "", 1, "", kItemExpr + "\n"},
      {"wrong month", {"storage", "WLJE(2004,13,1001,DQYE)"}, "", 1, "", kPeriod + "\n"},
      {"family option wins",
       {"storage", "--family", "wlpzje", "WLJE(1001,DQYE)"},
       "",
       0,
       "WLPZJE_(0,0,0,1001,DQYE,0)\n",
       ""},
      {"Chinese condition in UTF-8",
       {"storage", "WLJE(1001,DQYE,WLMC='物料')"},
       "",
       0,
       "WLJE_(0,0,0,1001,DQYE,WLMC='物料')\n",
       ""},
      {"formula on standard input", {"storage", "-"}, "WLPZJE(1001,DFFS)\n", 0, "WLPZJE_(0,0,0,1001,DFFS,0)\n", ""},
      {"options after the formula",
       {"storage", "WLJE(1001,DQYE)", "--encoding", "utf-8"},
       "",
       0,
       "WLJE_(0,0,0,1001,DQYE,0)\n",
       ""},
  });
}

TEST(User, PrintsTheUserFormOfAStoredCall) {
  Check({
      {"typical", {"user", "WLJE_(0,0,0,1001,DQYE,0)"}, "", 0, "WLJE(1001,DQYE)\n", ""},
      {"period kept", {"user", "WLPZJE_(2004,3,0,1001,DFFS,0)"}, "", 0, "WLPZJE(2004,3,1001,DFFS)\n", ""},
      {"storage prefix names the family",
       {"user", "-"},
       "WLCBJE_(0,0,0,1001,1,DFFS,0)",
       0,
       "WLCBJE(1001,1,DFFS)\n",
       ""},
  });
}

TEST(Encoding, TakesAndPrintsGbkWithTheGbkOption) {
  Check({
      {"GBK error text", {"--encoding", "gbk", "storage", "WLJE(DQYE)"}, "", 1, "", kParamCountGbk + "\n"},
      {"GBK condition through",
       {"--encoding", "GBK", "storage", "WLJE(1001,DQYE,WLMC='" + kMaterialGbk + "')"},
       "",
       0,
       "WLJE_(0,0,0,1001,DQYE,WLMC='" + kMaterialGbk + "')\n",
       ""},
      {"GBK on standard input",
       {"--encoding", "gbk", "user", "-"},
       "WLJE_(0,0,0,1001,DQYE,WLMC='" + kMaterialGbk + "')",
       0,
       "WLJE(1001,DQYE,WLMC='" + kMaterialGbk + "')\n",
       ""},
      {"GBK bytes without the option are not UTF-8",
       {"storage", "WLJE(1001,DQYE,WLMC='" + kMaterialGbk + "')"},
       "",
       2,
       "",
       "vornix storage: FORMULA is not valid UTF-8 (byte 22); give UTF-8 text, or GBK with --encoding gbk\n"},
      {"invalid UTF-8 on standard input",
       {"sql", "-"},
       "WLJE_(0,0,0,1001,DQYE,\xc0\xaf)",
       2,
       "",
       "FORMULA is not valid UTF-8 (byte 23)",
       true},
      {"a character GBK cannot hold",
       {"storage", "WLJE(1001,DQYE,WLMC='\xF0\x9F\x98\x80')"},
       "",
       2,
       "",
       "FORMULA has a character that GBK cannot hold (byte 22)",
       true},
      {"invalid UTF-8 in an option",
       {"sql", "--unit-name", "\xff", "WLJE_(0,0,0,1001,DQYE,0)"},
       "",
       2,
       "",
       "--unit-name is not valid UTF-8 (byte 1)",
       true},
      {"unknown encoding", {"--encoding", "latin1", "storage", "WLJE(1001,DQYE)"}, "", 2, "", "--encoding", true},
  });
}

TEST(Family, ComesFromTheFormulaOrTheOptionAndMustBeOneOfTheEight) {
  Check({
      {"trailing underscore dropped, case ignored",
       {"user", "wlje_(0,0,0,1001,DQYE,0)"},
       "",
       0,
       "WLJE(1001,DQYE)\n",
       ""},
      {"unknown identifier",
       {"storage", "XYZ(1)"},
       "",
       2,
       "",
       "vornix storage: unknown family 'XYZ': the formula must call one of WLJE WLSL WLPZJE WLPZSL WLCBJE WLCBSL "
       "WLFLJE WLFLSL, or --family must name it\nUsage: vornix storage [--family F] FORMULA\n"},
      {"no call at all", {"sql", "1001"}, "", 2, "", "unknown family '1001'", true},
      {"two trailing underscores", {"storage", "WLJE__(1)"}, "", 2, "", "unknown family 'WLJE__'", true},
      {"unknown option value",
       {"user", "--family", "WLXX", "WLJE_(0,0,0,1001,DQYE,0)"},
       "",
       2,
       "",
       "vornix user: unknown family 'WLXX'\nUsage: vornix user [--family F] FORMULA\n"
       "Families: WLJE WLSL WLPZJE WLPZSL WLCBJE WLCBSL WLFLJE WLFLSL\n"},
      {"empty standard input", {"storage", "-"}, "", 2, "", "unknown family ''", true},
  });
}

TEST(CommandLine, AnswersHelpVersionAndUsageErrors) {
  Check({
      {"version", {"--version"}, "", 0, "vornix " VORNIX_VERSION "\n", ""},
      {"no command", {}, "", 2, "", "A subcommand is required", true},
      {"unknown command",
       {"bogus"},
       "",
       2,
       "",
       "vornix: unknown command 'bogus' (commands: storage user sql fetch calc demo replay)\nRun with --help for more information.\n"},
      {"no formula", {"sql"}, "", 2, "", "FORMULA is required", true},
      {"unknown option", {"storage", "--frobnicate", "WLJE(1001,DQYE)"}, "", 2, "", "--frobnicate", true},
      {"bad period count", {"sql", "--periods", "0", "WLJE_(0,0,0,1001,DQYE,0)"}, "", 2, "", "--periods", true},
      {"config without a value",
       {"sql", "--config", "HZ_MACODE", "WLJE_(0,0,0,1001,DQYE,0)"},
       "",
       2,
       "",
       "vornix sql: --config expects KEY=VALUE, not 'HZ_MACODE'\n"},
      {"library not found",
       {"--library", "libvornix-missing.so", "storage", "WLJE(1001,DQYE)"},
       "",
       3,
       "",
       "vornix storage: cannot load the library: libvornix-missing.so",
       true},
  });
  for (const char* command : {"storage", "user", "sql", "fetch"}) {
    SCOPED_TRACE(command);
    const ProgramResult r = RunProgram({command, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(std::string("Usage: vornix ") + command), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--family"), std::string::npos);
    EXPECT_NE(r.out.find("Exit codes"), std::string::npos);
  }
}

TEST(Sql, PrintsTheStatementAndWithTraceTheTrace) {
  const std::vector<std::string> ctx = {"--report-date", "200403",         "--login-date",
                                        "20040315",      "--current-year", "2004"};
  auto sql = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"sql"};
    args.insert(args.end(), ctx.begin(), ctx.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const std::string noRows = "select distinct 8 from LSCONF where 2<1\n";
  Check({
      {"typical", sql({"WLJE_(0,0,0,1001,DQYE,0)"}), "", 0, kBalance1001 + "\n", ""},
      {"with trace", sql({"--trace", "WLJE_(0,0,0,1001,DQYE,0)"}), "", 0,
       kBalance1001 + "\n[函数] WLJE_(0,0,0,1001,DQYE,0) [取数SQL] " + kBalance1001 + "\n", ""},
      {"movements of the report month", sql({"WLPZJE_(0,0,0,1001,DFFS,0)"}), "", 0,
       " select -sum(YEB.DMBTR) from   PSMMPZ YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and "
       "YEB.GJAHR='2004'  and substr(YEB.BLDAT,5,2)='03' and YEB.SHKZG='H'  and    YEB.MANDT='000'  group by  "
       "YEB.MATNR\n",
       ""},
      {"client code from --config", sql({"--config", "HZ_MACODE=800", "WLSL_(0,0,0,1001,DQYE,0)"}), "", 0,
       " select sum(YEB.LBKUM) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "YEB.MANDT='800'  group by  YEB.MATNR\n",
       ""},
      {"Chinese condition", sql({"WLJE_(0,0,0,1001,DQYE,WLMC='物料')"}), "", 0,
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "(YEB.WLMC='物料') and    YEB.MANDT='000'  group by  YEB.MATNR\n",
       ""},
      {"account set given", sql({"--account-set", "002", "--trace", "WLJE_(0,0,0,1001,DQYE,ZTBH=002)"}), "", 0,
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "( 2>1 ) and    YEB.MANDT='000'  group by  YEB.MATNR\n[函数] WLJE_(0,0,0,1001,DQYE,ZTBH=002) [取数SQL]  "
       "select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "( 2>1 ) and    YEB.MANDT='000'  group by  YEB.MATNR\n",
       ""},
      {"account set denied", sql({"--deny-account-set", "002", "--trace", "WLJE_(0,0,0,1001,DQYE,ZTBH=002)"}), "", 1,
       noRows + "[函数] WLJE_(0,0,0,1001,DQYE,ZTBH=002)[取数] 没有连接该帐套的数据权限。\n", ""},
      {"account set unknown", sql({"--trace", "WLJE_(0,0,0,1001,DQYE,ZTBH=002)"}), "", 1,
       noRows + "[函数] WLJE_(0,0,0,1001,DQYE,ZTBH=002)[取数] 连接帐套失败.\n", ""},
      {"failure still prints the statement", sql({"WLJE_(0,0,0,1001,DQYE,ZTBH=002)"}), "", 1, noRows, ""},
      {"GBK statement",
       {"--encoding", "gbk", "sql", "--report-date", "200403", "WLJE_(0,0,0,1001,DQYE,WLMC='" + kMaterialGbk + "')"},
       "",
       0,
       " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
       "(YEB.WLMC='" +
           kMaterialGbk + "') and    YEB.MANDT='000'  group by  YEB.MATNR\n",
       ""},
  });
}

TEST(LongInput, AMegabyteFormulaOnStandardInputNeverCrashes) {
  const std::string longCode = "WLJE_(0,0,0," + Repeat('1', 1 << 20) + ",DQYE,0)";
  const std::string unclosed = "WLJE(" + Repeat('A', 1 << 20);
  struct LongCase {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
  };
  const LongCase cases[] = {
      {{"storage", "-"}, unclosed, 1},
      {{"user", "-"}, longCode, 1},
      {{"sql", "--report-date", "200403", "-"}, longCode, 0},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramResult r = RunProgram(c.args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 2000);
  }
}

using Fetch = AccountSetTest;

TEST_F(Fetch, RunsTheStatementOnTheAccountSetAndPrintsTheSum) {
  Check(
      {
          {"user form through storage mode", {"fetch", "--db", "{DB}", "WLJE(1001,DQYE)"}, "", 0, "350.75\n", ""},
          {"storage form directly", {"fetch", "--db", "{DB}", "WLJE_(0,0,0,1001,DQYE,0)"}, "", 0, "350.75\n", ""},
          {"rows behind the value",
           {"fetch", "--db", "{DB}", "--rows", "WLJE(1001,DQYE)"},
           "",
           0,
           "1001\t300.5\n100102\t50.25\n350.75\n",
           ""},
          {"quantity", {"fetch", "--db", "{DB}", "WLSL(1001,DQYE)"}, "", 0, "35\n", ""},
          {"credit movements of the configured month",
           {"fetch", "--db", "{DB}", "WLPZJE(1001,DFFS)"},
           "",
           0,
           "-30\n",
           ""},
          {"another client by --config",
           {"fetch", "--db", "{DB}", "--config", "HZ_MACODE=800", "WLJE(1001,DQYE)"},
           "",
           0,
           "999\n",
           ""},
          {"no rows is zero", {"fetch", "--db", "{DB}", "WLJE(3001,DQYE)"}, "", 0, "0\n", ""},
          {"formula rejected", {"fetch", "--db", "{DB}", "WLJE(DQYE)"}, "", 1, "", kParamCount + "\n"},
          {"denied account set",
           {"fetch", "--db", "{DB}", "--deny-account-set", "002", "WLJE(1001,DQYE,ZTBH=002)"},
           "",
           1,
           "",
           "[函数] WLJE_(0,0,0,1001,DQYE,ZTBH=002)[取数] 没有连接该帐套的数据权限。\n"},
          {"period table missing",
           {"fetch", "--db", "{DB}", "--report-date", "200405", "WLJE(1001,DQYE)"},
           "",
           3,
           "",
           "no such table: MMYE200405",
           true},
          {"database missing",
           {"fetch", "--db", "/nonexistent/account.db", "WLJE(1001,DQYE)"},
           "",
           3,
           "",
           "vornix fetch: cannot open the account-set database '/nonexistent/account.db'",
           true},
          {"no database and no demo account set",
           {"fetch", "WLJE(1001,DQYE)"},
           "",
           3,
           "",
           "vornix fetch: no account-set database: give --db FILE, or run 'vornix demo' to create the demo "
           "account set in /nonexistent/demo.db\n"},
          {"a PostgreSQL address that does not answer keeps its password to itself",
           {"fetch", "--db", "postgresql://report:s3cret@127.0.0.1:1/account", "WLJE(1001,DQYE)"},
           "",
           3,
           "",
           "vornix fetch: cannot open the account-set database 'postgresql://report:***@127.0.0.1:1/account': ",
           true},
      },
      db_);
}

TEST_F(Fetch, SaysOnceWhenAnAnswerHoldsBytesThatAreNoGbk) {
  // Two materials whose codes end in a byte that starts no GBK character: the terminal gets U+FFFD for each,
  // and stderr says so once; in GBK the bytes come as they are, without a word.
  std::string error;
  ASSERT_TRUE(RunScript(db_,
                        "insert into MMYE200403 values ('000', '1000', '10010\xFF', '1000', '', 1, 1),"
                        " ('000', '1000', '10011\xFF', '1000', '', 2, 2);",
                        &error))
      << error;
  const ProgramResult utf8 = RunProgram({"fetch", "--db", db_, "--rows", "WLJE(1001,DQYE)"});
  EXPECT_EQ(utf8.exitCode, 0) << utf8.err;
  EXPECT_NE(utf8.out.find("10010\xEF\xBF\xBD\t"), std::string::npos) << utf8.out;
  const std::string said = "holds bytes that are no GBK character";
  const std::size_t first = utf8.err.find(said);
  EXPECT_NE(first, std::string::npos) << utf8.err;
  EXPECT_EQ(utf8.err.find(said, first + 1), std::string::npos) << "said more than once: " << utf8.err;
  EXPECT_NE(utf8.err.find("--encoding gbk"), std::string::npos);

  const ProgramResult gbk = RunProgram({"fetch", "--encoding", "gbk", "--db", db_, "--rows", "WLJE(1001,DQYE)"});
  EXPECT_EQ(gbk.exitCode, 0) << gbk.err;
  EXPECT_NE(gbk.out.find("10010\xFF\t"), std::string::npos);
  EXPECT_EQ(gbk.err, "");
}

TEST_F(Fetch, RunsOnTheDatabaseOfTheAccountSetTheFormulaSwitchesTo) {
  const std::string other = dir_.File("other.db");
  std::string error;
  ASSERT_TRUE(RunScript(other,
                        "create table LSCONF (CFG_KEY text primary key, CFG_VALUE text);"
                        "insert into LSCONF values ('CURRENT_YEAR', '2004');"
                        "create table MMYE200403 (MANDT text, BUKRS text, MATNR text, SALK3 real, LBKUM real);"
                        "insert into MMYE200403 values ('000', '2000', '1001', 12.5, 1);",
                        &error))
      << error;
  Check(
      {
          {"switched",
           {"fetch", "--db", "{DB}", "--account-set", "002=" + other, "WLJE(1001,DQYE,ZTBH=002)"},
           "",
           0,
           "12.5\n",
           ""},
          {"without a switch the current one",
           {"fetch", "--db", "{DB}", "--account-set", "002=" + other, "WLJE(1001,DQYE)"},
           "",
           0,
           "350.75\n",
           ""},
          {"an account set without a database of its own",
           {"fetch", "--db", "{DB}", "--account-set", "002", "WLJE(1001,DQYE,ZTBH=002)"},
           "",
           0,
           "350.75\n",
           ""},
          {"a database that does not open",
           {"fetch", "--db", "{DB}", "--account-set", "002=" + dir_.File("none.db"), "WLJE(1001,DQYE,ZTBH=002)"},
           "",
           1,
           "",
           "[函数] WLJE_(0,0,0,1001,DQYE,ZTBH=002)[取数] 连接帐套失败.\n"},
      },
      db_);
}

TEST_F(Fetch, TakesConfigurationFromTheOptionElseTheAccountSetElseTheDefault) {
  std::string error;
  ASSERT_TRUE(RunScript(db_, "insert into LSCONF values ('HZ_MACODE', '800');", &error)) << error;
  Check(
      {
          {"from LSCONF",
           {"sql", "--db", "{DB}", "--report-date", "200403", "WLJE_(0,0,0,1001,DQYE,0)"},
           "",
           0,
           " select sum(YEB.SALK3) from   MMYE200403 YEB  where  YEB.MATNR>='1001' and YEB.MATNR<='1001A'  and    "
           "YEB.MANDT='800'  group by  YEB.MATNR\n",
           ""},
          {"the option first",
           {"sql", "--db", "{DB}", "--report-date", "200403", "--config", "HZ_MACODE=000", "WLJE_(0,0,0,1001,DQYE,0)"},
           "",
           0,
           kBalance1001 + "\n",
           ""},
          {"fetched with the configured client", {"fetch", "--db", "{DB}", "WLJE(1001,DQYE)"}, "", 0, "999\n", ""},
          {"without a database the default",
           {"sql", "--report-date", "200403", "WLJE_(0,0,0,1001,DQYE,0)"},
           "",
           0,
           kBalance1001 + "\n",
           ""},
      },
      db_);
}

// Addresses that cannot connect (nothing listens on port 1 of the loopback), with the bytes of each password and
// the pieces libpq takes it apart into: no message may show any of them, whatever libpq makes of the address.
struct SecretAddress {
  const char* address;
  std::vector<std::string> secrets;
};
const SecretAddress kSecretAddresses[] = {
    {"postgresql://report:Zq81Wt55@127.0.0.1:1/account", {"Zq81Wt55"}},
    {"postgresql://report:Zq81%2FWt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},
    {"postgresql://report:Zq81/Wt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},  // libpq: port "Zq81"
    {"postgres://report:Zq81@Wt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},   // libpq: host "Wt55@127.0.0.1"
    {"postgresql://report:Zq81%zzWt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},  // libpq quotes the bad token
    {"postgresql://report@127.0.0.1:1/account?password=Zq81Wt55", {"Zq81Wt55"}},
    {"host=127.0.0.1 port=1 user=report password='Zq81 Wt\\'55'", {"Zq81", "Wt'55", "Wt\\'55"}},
    {"host=127.0.0.1 port=1 user=report password=Zq81 Wt55", {"Zq81", "Wt55"}},  // libpq quotes "Wt55"
    // The password from the environment, which libpq reads itself.
    {"postgresql://report@127.0.0.1:1/account", {"EnvZq81Wt55"}},
};

void ExpectNoSecret(const std::string& text, const SecretAddress& a) {
  for (const std::string& secret : a.secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

TEST_F(Fetch, NoMessageShowsThePasswordOfAnAddressThatCannotConnect) {
  setenv("PGPASSWORD", "EnvZq81Wt55", 1);
  for (const SecretAddress& a : kSecretAddresses) {
    SCOPED_TRACE(a.address);
    const ProgramResult direct = RunProgram({"fetch", "--db", a.address, "WLJE(1001,DQYE)"});
    EXPECT_EQ(direct.exitCode, 3) << direct.err;
    EXPECT_EQ(direct.err.rfind("vornix fetch: cannot open the account-set database '", 0), 0u) << direct.err;
    ExpectNoSecret(direct.err, a);

    // The switch fails as a connection does: the library says so in its own words.
    const ProgramResult switched = RunProgram(
        {"fetch", "--db", db_, "--account-set", std::string("002=") + a.address, "WLJE(1001,DQYE,ZTBH=002)"});
    EXPECT_EQ(switched.exitCode, 1) << switched.err;
    EXPECT_EQ(switched.err, "[函数] WLJE_(0,0,0,1001,DQYE,ZTBH=002)[取数] 连接帐套失败.\n");

    const ProgramResult demo = RunProgram({"demo", "--db", a.address});
    EXPECT_EQ(demo.exitCode, 3) << demo.err;
    EXPECT_EQ(demo.err.rfind("vornix demo: cannot create the demo account set in '", 0), 0u) << demo.err;
    ExpectNoSecret(demo.err, a);
    EXPECT_EQ(demo.out, "");
  }
  unsetenv("PGPASSWORD");
}

// As RunProgram, with standard output on `output` itself (a device such as /dev/full), not on a file of its own.
ProgramResult RunProgramWritingTo(const std::string& output, const std::vector<std::string>& args,
                                  const std::string& input = "") {
  TempDir dir;
  const std::string in = dir.File("stdin"), err = dir.File("stderr");
  std::ofstream(in, std::ios::binary) << input;
  ProgramResult result;
  result.exitCode = WaitForProgram(SpawnProgram(args, in, output, err, true));
  result.err = ReadFile(err);
  return result;
}

TEST_F(Fetch, AnAnswerThatCannotBeWrittenFailsTheRun) {
  const std::string report = dir_.File("report.csv");
  std::ofstream(report, std::ios::binary) << "Balance,=WLJE(1001,DQYE)\n";
  const std::string full = ": cannot write the output: No space left on device\n";
  // Past the output buffer: the write that fails is not the last one.
  const std::string longCode = "WLJE_(0,0,0," + Repeat('1', 100000) + ",DQYE,0)";
  struct FullCase {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string err;
  };
  const FullCase cases[] = {
      {"storage", {"storage", "WLJE(1001,DQYE)"}, "", 3, "vornix storage" + full},
      {"user", {"user", "WLJE_(0,0,0,1001,DQYE,0)"}, "", 3, "vornix user" + full},
      {"sql", {"sql", "--report-date", "200403", "WLJE_(0,0,0,1001,DQYE,0)"}, "", 3, "vornix sql" + full},
      {"sql of a long formula", {"sql", "--report-date", "200403", "-"}, longCode, 3, "vornix sql" + full},
      {"a failed formula's statement is lost too",
       {"sql", "--report-date", "200403", "WLJE_(0,0,0,1001,DQYE,ZTBH=002)"},
       "",
       3,
       "vornix sql" + full},
      {"fetch", {"fetch", "--db", db_, "--rows", "WLJE(1001,DQYE)"}, "", 3, "vornix fetch" + full},
      {"calc", {"calc", "--db", db_, report}, "", 3, "vornix calc" + full},
      {"demo", {"demo", "--db", dir_.File("demo.db")}, "", 3, "vornix demo" + full},
      {"version", {"--version"}, "", 3, "vornix" + full},
      // Nothing was to be written, so nothing was lost.
      {"a rejected formula", {"storage", "WLJE(DQYE)"}, "", 1, kParamCount + "\n"},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = RunProgramWritingTo("/dev/full", c.args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(DemoTarget, SaysWhyADirectoryCannotBeReplaced) {
  TempDir dir;
  const std::string target = dir.File("account-sets");
  ASSERT_TRUE(std::filesystem::create_directory(target));
  const ProgramResult r = RunProgram({"demo", "--db", target});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vornix demo: --db '" + target + "' is a directory, not a regular file\n");
  // The directory stays as it was, and nothing was made beside it.
  EXPECT_TRUE(std::filesystem::is_empty(target));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), std::filesystem::directory_iterator()), 1);
}

}  // namespace
