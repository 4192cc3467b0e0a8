// The vornix command line: the library's reference host. It loads the library by name, calls a family's entry
// points with real request records and a real data client, and shows the answers on the terminal in UTF-8
// (or GBK with --encoding gbk).
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/records.h"
#include "cli/appclient.h"
#include "cli/database.h"
#include "cli/encoding.h"
#include "cli/family.h"
#include "cli/library.h"
#include "host/hosttext.h"

namespace {

constexpr char kVersion[] = "vornix 0.1.0";

// Exit codes: the formula's outcome apart from the program's own troubles.
constexpr int kExitOk = 0;
constexpr int kExitFormulaFailed = 1;  // the entry point answered 4096
constexpr int kExitUsage = 2;          // bad command line or input
constexpr int kExitEnvironment = 3;    // library or database not usable

// A failure of the program itself, with the message and exit code to end it with.
struct Failure : std::runtime_error {
  Failure(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
  int exitCode;
};

struct Options {
  std::string command;
  std::string encoding = "utf-8";
  std::string library;
  std::string family;
  std::string formula;
  bool trace = false;
  bool rows = false;
  std::string db;
  // Context options, as typed (terminal encoding); unset ones take their defaults.
  std::optional<std::string> reportDate, loginDate, currentYear;
  std::string defaultUnit, dateKind, module, unitCode, unitName;
  int periods = 12;
  std::vector<std::string> config, accountSets, deniedAccountSets;
};

constexpr char kFooter[] =
    "FORMULA '-' reads the formula from standard input. The family is --family F, else the identifier before\n"
    "the first '(' with one trailing '_' dropped, upper-cased: WLJE WLSL WLPZJE WLPZSL WLCBJE WLCBSL WLFLJE\n"
    "WLFLSL. Texts are UTF-8 on the command line and on output, GBK inside the library (--encoding gbk: GBK\n"
    "throughout).\n"
    "Exit codes: 0 success; 1 the library rejected the formula (its message on stderr; sql still prints the\n"
    "statement and trace); 2 bad command line or input; 3 library or database not usable.\n"
    "Options of the program, before or after the command: --encoding utf-8|gbk, --library NAME|PATH.\n";

// The edge between the terminal and the library.
class Edge {
 public:
  explicit Edge(bool gbk) : gbk_(gbk) {}

  // `text` in GBK; `what` names it in messages (FORMULA, --unit-name).
  [[nodiscard]] std::string In(const std::string& text, const std::string& what) const {
    if (gbk_) return text;
    if (auto bad = FirstInvalidUtf8(text)) {
      throw Failure(kExitUsage, what + " is not valid UTF-8 (byte " + std::to_string(*bad + 1) +
                                    "); give UTF-8 text, or GBK with --encoding gbk");
    }
    std::size_t at = 0;
    auto gbk = Utf8ToGbk(text, &at);
    if (!gbk) {
      throw Failure(kExitUsage, what + " has a character that GBK cannot hold (byte " + std::to_string(at + 1) + ")");
    }
    return *gbk;
  }
  [[nodiscard]] std::string Out(std::string_view gbk) const { return gbk_ ? std::string(gbk) : GbkToUtf8(gbk); }

 private:
  bool gbk_;
};

std::string Today(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

// KEY=VALUE of --config, split at the first "=".
std::pair<std::string, std::string> SplitAssignment(const std::string& text, const std::string& option) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw Failure(kExitUsage, option + " expects KEY=VALUE, not '" + text + "'");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// `periodsFrom`: the database whose configuration table supplies the report date, login date and current year
// that the options leave out (fetch), or null (the defaults then are this month and today).
HostContext MakeContext(const Options& o, const Edge& edge, Database* periodsFrom) {
  HostContext c;
  const auto configured = [&](const char* key) { return ConfiguredValue(periodsFrom, key); };
  c.reportDate =
      o.reportDate ? edge.In(*o.reportDate, "--report-date") : configured(kReportDateKey).value_or(Today("%Y%m"));
  c.loginDate =
      o.loginDate ? edge.In(*o.loginDate, "--login-date") : configured(kLoginDateKey).value_or(Today("%Y%m%d"));
  c.currentYear = o.currentYear ? edge.In(*o.currentYear, "--current-year")
                                : configured(kCurrentYearKey).value_or(c.loginDate.substr(0, 4));
  c.defaultUnit = edge.In(o.defaultUnit, "--default-unit");
  c.dateKind = edge.In(o.dateKind, "--date-kind");
  c.module = edge.In(o.module, "--module");
  c.unitCode = edge.In(o.unitCode, "--unit-code");
  c.unitName = edge.In(o.unitName, "--unit-name");
  c.periods = o.periods;
  for (const std::string& item : o.config) {
    auto [key, value] = SplitAssignment(item, "--config");
    c.config[edge.In(key, "--config")] = edge.In(value, "--config");
  }
  for (const std::string& item : o.accountSets) {
    // CODE or CODE=DB: the code is a text of the account set (GBK), the database a file name (left as typed).
    const std::size_t eq = item.find('=');
    c.accountSets[edge.In(item.substr(0, eq), "--account-set")] = eq == std::string::npos ? "" : item.substr(eq + 1);
  }
  for (const std::string& code : o.deniedAccountSets) c.deniedAccountSets.insert(edge.In(code, "--deny-account-set"));
  return c;
}

std::string ReadAll(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The newline that ends what a shell or an editor writes is not part of the formula.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string UsageLine(const std::string& command) {
  if (command == "sql") return "vornix sql [--family F] [context options] [--trace] FORMULA";
  if (command == "fetch") return "vornix fetch [--family F] [context options] --db FILE [--rows] FORMULA";
  return "vornix " + command + " [--family F] FORMULA";
}

std::string ResolveFamily(const Options& o) {
  if (!o.family.empty()) {
    if (auto f = FamilyNamed(o.family)) return *f;
    throw Failure(kExitUsage, "unknown family '" + o.family + "'\nUsage: " + UsageLine(o.command) +
                                  "\nFamilies: WLJE WLSL WLPZJE WLPZSL WLCBJE WLCBSL WLFLJE WLFLSL");
  }
  if (auto f = FamilyOfFormula(o.formula)) return *f;
  throw Failure(kExitUsage, "unknown family '" + FormulaIdentifier(o.formula) +
                                "': the formula must call one of WLJE WLSL WLPZJE WLPZSL WLCBJE WLCBSL WLFLJE"
                                " WLFLSL, or --family must name it\nUsage: " +
                                UsageLine(o.command));
}

// The library for one run: loaded, the family initialised, and left again at the end.
class FamilySession {
 public:
  FamilySession(const std::string& libraryName, std::string family) : lib_(libraryName), family_(std::move(family)) {
    if (!lib_.ok()) throw Failure(kExitEnvironment, "cannot load the library: " + lib_.error());
    Call("IFInit", nullptr);
  }
  ~FamilySession() {
    if (EntryPoint exit = lib_.Find(family_, "IFExit")) exit(nullptr);
  }
  FamilySession(const FamilySession&) = delete;
  FamilySession& operator=(const FamilySession&) = delete;

  int Call(std::string_view suffix, void* request) {
    EntryPoint entry = lib_.Find(family_, suffix);
    if (entry == nullptr) throw Failure(kExitEnvironment, lib_.error());
    return entry(request);
  }

 private:
  Library lib_;
  std::string family_;
};

struct ModeAnswer {
  int code;
  std::string text;  // the converted call or the error text (GBK)
};

ModeAnswer RunMode(FamilySession& session, std::string_view suffix, TAppClient& client, const HostContext& c,
                   const std::string& call) {
  std::string buffer(kResultBufferSize, '\0');
  TModeRequest r{};
  r.pClient = &client;
  r.pszCall = call.c_str();
  r.pszReportDate = c.reportDate.c_str();
  r.pszReportAux = "";
  r.pResult = buffer.data();
  const int code = session.Call(suffix, &r);
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return {code, buffer};
}

int RunSqlMode(FamilySession& session, CliAppClient& client, const HostContext& c, const std::string& call) {
  TSqlRequest r{};
  r.pClient = &client;
  r.pszCall = call.c_str();
  r.pszReportAux = "";
  r.pszReportDate = c.reportDate.c_str();
  r.pszDefUnit = c.defaultUnit.c_str();
  r.pszHostExtra1 = "";
  r.pszDateKind = c.dateKind.c_str();
  r.pszHostExtra2 = "";
  return session.Call("SQLMode", &r);
}

std::unique_ptr<Database> OpenDatabase(const std::string& path) {
  if (path.empty()) return nullptr;
  if (path.rfind("postgresql://", 0) == 0 || path.rfind("postgres://", 0) == 0) {
    throw Failure(kExitEnvironment, "PostgreSQL account sets are not supported yet: " + path);
  }
  std::string error;
  auto db = OpenSqlite(path, false, &error);
  if (!db) throw Failure(kExitEnvironment, "cannot open the account-set database '" + path + "': " + error);
  return db;
}

// The sum of the first column as the cell shows it: no exponent, no trailing zeros.
std::string FormatValue(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

int Run(const Options& o) {
  const Edge edge(o.encoding == "gbk");
  Options in = o;
  if (in.formula == "-") in.formula = ReadAll(std::cin);
  const std::string family = ResolveFamily(in);
  const std::string call = edge.In(in.formula, "FORMULA");
  const std::string libraryName = !o.library.empty()                         ? o.library
                                  : std::getenv("VORNIX_LIBRARY") != nullptr ? std::getenv("VORNIX_LIBRARY")
                                                                             : kDefaultLibraryName;
  std::unique_ptr<Database> db = OpenDatabase(o.db);
  if (o.command == "fetch" && !db) throw Failure(kExitUsage, "fetch needs the account-set database: --db FILE");
  const HostContext context = MakeContext(in, edge, o.command == "fetch" ? db.get() : nullptr);
  FamilySession session(libraryName, family);
  CliAppClient client(context, db.get());

  if (o.command == "storage" || o.command == "user") {
    const ModeAnswer a = RunMode(session, o.command == "storage" ? "StorageMode" : "UserMode", client, context, call);
    if (a.code == 0) {
      std::cout << edge.Out(a.text) << '\n';
      return kExitOk;
    }
    std::cerr << edge.Out(a.text) << '\n';
    return kExitFormulaFailed;
  }

  if (o.command == "sql") {
    const int code = RunSqlMode(session, client, context, call);
    std::cout << edge.Out(HostTextView(client.pszSQL)) << '\n';
    if (o.trace) std::cout << edge.Out(HostTextView(client.pszTrace)) << '\n';
    return code == 0 ? kExitOk : kExitFormulaFailed;
  }

  // fetch: a user form goes through storage mode first, then SQL mode, then the statement runs.
  std::string stored = call;
  const std::string id = FormulaIdentifier(in.formula);
  if (id.empty() || id.back() != '_') {
    const ModeAnswer a = RunMode(session, "StorageMode", client, context, call);
    if (a.code != 0) {
      std::cerr << edge.Out(a.text) << '\n';
      return kExitFormulaFailed;
    }
    stored = a.text;
  }
  if (RunSqlMode(session, client, context, stored) != 0) {
    std::cerr << edge.Out(HostTextView(client.pszTrace)) << '\n';
    return kExitFormulaFailed;
  }
  QueryResult result;
  std::string error;
  if (!client.statementDatabase()->Query(HostTextView(client.pszSQL), {}, &result, &error)) {
    throw Failure(kExitEnvironment, "the statement failed on the account-set database: " + edge.Out(error) + "\n" +
                                        edge.Out(HostTextView(client.pszSQL)));
  }
  double sum = 0;
  for (const Row& row : result.rows) {
    if (!row.empty() && row[0].has_value()) sum += std::strtod(row[0]->c_str(), nullptr);
    if (o.rows) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line += '\t';
        line += row[i].has_value() ? edge.Out(*row[i]) : "NULL";
      }
      std::cout << line << '\n';
    }
  }
  std::cout << FormatValue(sum) << '\n';
  return kExitOk;
}

void AddContextOptions(CLI::App* sub, Options& o) {
  sub->add_option("--report-date", o.reportDate, "Report date YYYYMM (default: the current month)");
  sub->add_option("--default-unit", o.defaultUnit, "Default unit code (default: empty)");
  sub->add_option("--date-kind", o.dateKind, "Date-kind code (default: empty)");
  sub->add_option("--login-date", o.loginDate, "Login date YYYYMMDD (default: today)");
  sub->add_option("--current-year", o.currentYear,
                  "Current financial year, also the account set's system date (default: the login date's year)");
  sub->add_option("--periods", o.periods, "Periods in a financial year (default: 12)")->check(CLI::Range(1, 999));
  sub->add_option("--module", o.module, "Module code; HZ selects the consolidation key (default: empty)");
  sub->add_option("--unit-code", o.unitCode, "The client's own unit code (default: empty)");
  sub->add_option("--unit-name", o.unitName, "The client's own unit name (default: empty)");
  sub->add_option("--config", o.config, "Configuration value KEY=VALUE, before the account set's (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_option("--account-set", o.accountSets,
                  "CODE[=DB]: the switch to account set CODE succeeds; with DB (an SQLite file), later statements of "
                  "the call run there (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_option("--deny-account-set", o.deniedAccountSets, "An account set the switch answers -1 for (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_option("--db", o.db, "The account-set database: an SQLite file");
}

CLI::App* AddCommand(CLI::App& app, Options& o, const std::string& name, const std::string& description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->footer(kFooter);
  sub->add_option("--family", o.family, "The family whose entry point serves the formula");
  sub->add_option("FORMULA", o.formula, "The formula, or - to read it from standard input")->required();
  sub->callback([&o, name] { o.command = name; });
  return sub;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app("vornix: run Vornix formulas through the library as the report engine does", "vornix");
  app.footer(kFooter);
  app.set_version_flag("--version", kVersion);
  app.fallthrough();
  app.require_subcommand(1);
  app.add_option("--encoding", o.encoding, "Encoding of the command line and output: utf-8 (default) or gbk")
      ->transform(CLI::IsMember({"utf-8", "utf8", "gbk"}, CLI::ignore_case));
  app.add_option("--library", o.library,
                 "The library to load, by name or path (default: $VORNIX_LIBRARY, else libvornix.so)");

  CLI::App* storage = AddCommand(app, o, "storage", "Storage form of a formula typed in user form");
  AddContextOptions(storage, o);
  CLI::App* user = AddCommand(app, o, "user", "User form of a formula in storage form");
  AddContextOptions(user, o);
  CLI::App* sql = AddCommand(app, o, "sql", "The SQL statement (and trace) of a formula in storage form");
  AddContextOptions(sql, o);
  sql->add_flag("--trace", o.trace, "Print the trace text after the statement");
  CLI::App* fetch = AddCommand(app, o, "fetch", "The value of a formula on the account-set database");
  AddContextOptions(fetch, o);
  fetch->footer(
      std::string("The value is the sum of the statement's first column over all rows (0 when there are none).\n"
                  "The account set's table LSCONF (columns CFG_KEY, CFG_VALUE) answers the configuration keys\n"
                  "that --config leaves out, and gives the report date, login date and current year that the\n"
                  "options leave out (keys REPORT_DATE, LOGIN_DATE, CURRENT_YEAR).\n") +
      kFooter);
  fetch->add_flag("--rows", o.rows, "Print the rows behind the value, one line a row, before it");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a mistyped command as a missing one; say what was typed instead.
    if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front()[0] != '-') {
      std::cerr << "vornix: unknown command '" << app.remaining().front()
                << "' (commands: storage user sql fetch)\nRun with --help for more information.\n";
      return kExitUsage;
    }
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (o.encoding == "utf8") o.encoding = "utf-8";
  try {
    return Run(o);
  } catch (const Failure& f) {
    std::cerr << "vornix " << o.command << ": " << f.what() << '\n';
    return f.exitCode;
  } catch (const std::exception& e) {
    std::cerr << "vornix " << o.command << ": " << e.what() << '\n';
    return kExitEnvironment;
  }
}
