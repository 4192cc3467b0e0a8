// The vornix command line: the library's reference host. It loads the library by name, calls a family's entry
// points with real request records and a real data client, and shows the answers on the terminal in UTF-8
// (or GBK with --encoding gbk).
#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/records.h"
#include "cli/address.h"
#include "cli/appclient.h"
#include "cli/calc.h"
#include "cli/database.h"
#include "cli/demo.h"
#include "cli/encoding.h"
#include "cli/family.h"
#include "cli/interrupt.h"
#include "cli/library.h"
#include "cli/report.h"
#include "host/hosttext.h"

#include <unistd.h>

namespace {

constexpr char kVersion[] = "vornix 0.1.0";

// Exit codes: the formula's outcome apart from the program's own troubles.
constexpr int kExitOk = 0;
constexpr int kExitFormulaFailed = 1;  // the entry point answered 4096
constexpr int kExitUsage = 2;          // bad command line or input
constexpr int kExitEnvironment = 3;    // library or database not usable, or the output not written
constexpr int kExitInterrupted = 130;  // Ctrl-C, as a shell reports a program ended by SIGINT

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
  int timeout = AccountSetLimits{}.timeoutSeconds;  // fetch and calc: seconds a statement may run
  std::vector<std::string> config, accountSets, deniedAccountSets;
  // calc: the report file, where the table and the trace go, and the report's own values (unset ones come
  // from the report's header lines).
  std::string report, out, traceFile, format;
  bool noReuse = false;
  std::optional<std::string> unitKind, reportUnit, category, namedUnit, amountUnit, department;
};

// The example report that `vornix demo` calculates (cli/demo_report.csv, built into the program).
constexpr char kDemoReport[] =
#include "demo_report.inc"
    ;

constexpr char kFooter[] =
    "FORMULA '-' reads the formula from standard input. The family is --family F, else the identifier before\n"
    "the first '(' with one trailing '_' dropped, upper-cased: WLJE WLSL WLPZJE WLPZSL WLCBJE WLCBSL WLFLJE\n"
    "WLFLSL. Texts are UTF-8 on the command line and on output, GBK inside the library (--encoding gbk: GBK\n"
    "throughout).\n"
    "Exit codes: 0 success; 1 the library rejected the formula (its message on stderr; sql still prints the\n"
    "statement and trace); 2 bad command line or input; 3 library or database not usable, or the output\n"
    "could not be written.\n"
    "Options of the program, before or after the command: --encoding utf-8|gbk, --library NAME|PATH.\n";

// Standard output for the whole run: std::cout writes through this buffer straight to file descriptor 1, which
// keeps the reason of the first write that failed (a full disk, a closed descriptor) for the one check at the
// end; what comes after that failure is dropped.
class StandardOutput final : public std::streambuf {
 public:
  StandardOutput() : previous_(std::cout.rdbuf(this)) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  ~StandardOutput() override {
    Drain();
    std::cout.rdbuf(previous_);
  }
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Writes what is left: 0, or the errno of the first write that failed.
  [[nodiscard]] int Finish() {
    Drain();
    return error_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    for (const char* p = pbase(); error_ == 0 && p < pptr();) {
      const ssize_t n = ::write(STDOUT_FILENO, p, static_cast<std::size_t>(pptr() - p));
      if (n > 0) {
        p += n;
      } else if (n < 0 && errno == EINTR) {
        continue;  // Ctrl-C woke a blocked write (its handler has no SA_RESTART): the rest still goes out
      } else {
        error_ = n < 0 ? errno : EIO;
      }
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
  }

  std::array<char, 8192> buffer_{};
  int error_ = 0;
  std::streambuf* previous_;
};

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
  [[nodiscard]] bool gbk() const { return gbk_; }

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
  c.limits.timeoutSeconds = o.timeout;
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
  if (command == "calc") return "vornix calc [context options] [report options] REPORT.csv [--out FILE] [--trace FILE]";
  if (command == "sql") return "vornix sql [--family F] [context options] [--trace] FORMULA";
  if (command == "fetch") return "vornix fetch [--family F] [context options] [--db FILE] [--rows] FORMULA";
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

std::unique_ptr<Database> OpenDatabase(const std::string& path, const Options& o) {
  if (path.empty()) return nullptr;
  std::string error;
  AccountSetLimits limits;
  limits.timeoutSeconds = o.timeout;
  auto db = OpenAccountSet(path, limits, &error);
  if (!db) {
    throw Failure(kExitEnvironment, "cannot open the account-set database '" + RedactAddress(path) + "': " + error);
  }
  return db;
}

// A decimal as the value is shown, whichever database wrote it ("-101.000" and "-101" alike); other texts as
// they are.
std::string RowValue(const std::string& text) {
  if (text.find('.') == std::string::npos) return text;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() ? FormatValue(value) : text;
}

// The statement with its grouping columns in front of the sum and as its order:
// " select sum(X) from T group by  YEB.MATNR" gives " select YEB.MATNR, sum(X) from T group by  YEB.MATNR
// order by YEB.MATNR"; empty for a statement of another shape (the no-rows probe of a failed switch).
std::string DrillDownStatement(std::string_view sql) {
  constexpr std::string_view kSelect = " select ", kGroupBy = " group by ";
  const std::size_t group = sql.rfind(kGroupBy);
  if (sql.substr(0, kSelect.size()) != kSelect || group == std::string_view::npos) return "";
  std::string columns(sql.substr(group + kGroupBy.size()));
  while (!columns.empty() && columns.front() == ' ') columns.erase(0, 1);
  if (columns.empty() || columns.find_first_of("()'") != std::string::npos) return "";
  return std::string(kSelect) + columns + ", " + std::string(sql.substr(kSelect.size())) + " order by " + columns;
}

// fetch and calc: --db, else the demo account set where `vornix demo` left it.
std::unique_ptr<Database> OpenDatabaseOrDemo(const std::string& path, const Options& o) {
  if (!path.empty()) return OpenDatabase(path, o);
  const std::string demo = DefaultDemoDatabasePath();
  // $VORNIX_DEMO_DB may name a PostgreSQL database, which is no file to look for.
  if (!IsPostgresAddress(demo) && !std::filesystem::exists(demo)) {
    throw Failure(kExitEnvironment, "no account-set database: give --db FILE, or run 'vornix demo' to create the "
                                    "demo account set in " + RedactAddress(demo));
  }
  return OpenDatabase(demo, o);
}

std::string LibraryName(const Options& o) {
  if (!o.library.empty()) return o.library;
  const char* env = std::getenv("VORNIX_LIBRARY");
  return env != nullptr && *env != '\0' ? env : kDefaultLibraryName;
}

// Writes `text` to `path` through a file beside it, renamed at the end, so that a reader never sees half a file.
// A device or a pipe (/dev/stdout, /dev/null) is written as it is: a file renamed over it would replace it. Through
// a symbolic link, the file it names is replaced, and the link stays.
void WriteFileAtomically(const std::string& given, const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(given, ec) && !fs::is_regular_file(given, ec)) {
    std::ofstream out(given, std::ios::binary);
    out << text;
    out.flush();
    if (!out) throw Failure(kExitEnvironment, "cannot write '" + given + "'");
    return;
  }
  std::string path = given;
  if (fs::is_symlink(given, ec)) {
    path = fs::canonical(given, ec).string();
    if (ec) throw Failure(kExitEnvironment, "cannot write '" + given + "': " + ec.message());
  }
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      fs::remove(temporary, ec);
      throw Failure(kExitEnvironment, "cannot write '" + given + "'");
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    throw Failure(kExitEnvironment, "cannot write '" + given + "'");
  }
}

int Run(const Options& o) {
  const Edge edge(o.encoding == "gbk");
  Options in = o;
  if (in.formula == "-") in.formula = ReadAll(std::cin);
  const std::string family = ResolveFamily(in);
  const std::string call = edge.In(in.formula, "FORMULA");
  const std::string libraryName = LibraryName(o);
  std::unique_ptr<Database> db = o.command == "fetch" ? OpenDatabaseOrDemo(o.db, o) : OpenDatabase(o.db, o);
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
  if (!client.statementDatabase()->QueryFormula(HostTextView(client.pszSQL), &result, &error)) {
    if (Interrupted()) throw Failure(kExitInterrupted, "interrupted");
    throw Failure(kExitEnvironment, "the statement failed on the account-set database: " + edge.Out(error) + "\n" +
                                        edge.Out(HostTextView(client.pszSQL)));
  }
  if (o.rows) {
    // The drill-down names each row by what it is grouped by; the value stays the original statement's.
    QueryResult drill;
    const std::string named = DrillDownStatement(HostTextView(client.pszSQL));
    const QueryResult& shown =
        !named.empty() && client.statementDatabase()->QueryFormula(named, &drill, &error) ? drill : result;
    for (const Row& row : shown.rows) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line += '\t';
        line += row[i].has_value() ? edge.Out(RowValue(*row[i])) : "NULL";
      }
      std::cout << line << '\n';
    }
  }
  std::cout << FormatValue(SumOfFirstColumn(result)) << '\n';
  return kExitOk;
}

// CODE=NAME of --category and --amount-unit; a text without "=" is the code alone.
std::pair<std::string, std::string> CodeAndName(const std::string& text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return {text, ""};
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// The report's header lines fill what the options leave out.
void TakeHeader(const Report& report, Options& o) {
  const auto fill = [](std::optional<std::string>& option, const std::string& value) {
    if (!option) option = value;
  };
  const auto fillText = [](std::string& option, const std::string& value) {
    if (option.empty()) option = value;
  };
  for (const Report::HeaderLine& h : report.header) {
    if (h.key == "unit-kind") fill(o.unitKind, h.value);
    else if (h.key == "report-unit") fill(o.reportUnit, h.value);
    else if (h.key == "category") fill(o.category, h.value);
    else if (h.key == "named-unit") fill(o.namedUnit, h.value);
    else if (h.key == "amount-unit") fill(o.amountUnit, h.value);
    else if (h.key == "department") fill(o.department, h.value);
    else if (h.key == "report-date") fill(o.reportDate, h.value);
    else if (h.key == "login-date") fill(o.loginDate, h.value);
    else if (h.key == "current-year") fill(o.currentYear, h.value);
    else if (h.key == "default-unit") fillText(o.defaultUnit, h.value);
    else if (h.key == "date-kind") fillText(o.dateKind, h.value);
    else if (h.key == "module") fillText(o.module, h.value);
    else if (h.key == "unit-code") fillText(o.unitCode, h.value);
    else if (h.key == "unit-name") fillText(o.unitName, h.value);
    else {
      throw Failure(kExitUsage, o.report + " line " + std::to_string(h.line) + ": unknown header key '" + h.key +
                                    "' (keys: unit-kind report-unit category named-unit amount-unit department "
                                    "report-date login-date current-year default-unit date-kind module unit-code "
                                    "unit-name)");
    }
  }
}

ReportSettings MakeSettings(const Options& o, const Edge& edge) {
  ReportSettings s;
  if (o.unitKind) {
    char* end = nullptr;
    const long kind = std::strtol(o.unitKind->c_str(), &end, 10);
    if (o.unitKind->empty() || *end != '\0') throw Failure(kExitUsage, "--unit-kind expects a number, not '" + *o.unitKind + "'");
    s.unitKind = static_cast<int>(kind);
  }
  s.reportUnitName = edge.In(o.reportUnit.value_or(""), "--report-unit");
  auto [categoryCode, categoryName] = CodeAndName(o.category.value_or(""));
  s.categoryCode = edge.In(categoryCode, "--category");
  s.categoryName = edge.In(categoryName, "--category");
  s.namedUnit = edge.In(o.namedUnit.value_or(""), "--named-unit");
  auto [amountCode, amountName] = CodeAndName(o.amountUnit.value_or(""));
  s.amountUnitCode = edge.In(amountCode, "--amount-unit");
  s.amountUnitName = edge.In(amountName, "--amount-unit");
  s.department = edge.In(o.department.value_or(""), "--department");
  return s;
}

struct CalculatedReport {
  Table table;
  std::vector<FormulaCell> cells;
  std::size_t failed = 0;
};

// Calculates every "=" cell of `report` on `db`; the other cells stay as they are.
CalculatedReport CalculateReport(const Options& o, const Edge& edge, const Report& report, Database* db) {
  const HostContext context = MakeContext(o, edge, db);
  const ReportSettings settings = MakeSettings(o, edge);
  CalculatedReport out;
  out.table = report.cells;
  for (std::size_t r = 0; r < out.table.size(); ++r) {
    for (std::size_t c = 0; c < out.table[r].size(); ++c) {
      const std::string& text = out.table[r][c];
      if (text.empty() || text[0] != '=') continue;
      FormulaCell cell;
      cell.row = r;
      cell.column = c;
      cell.formula = edge.In(text.substr(1), "cell " + CellName(r, c));
      out.cells.push_back(std::move(cell));
    }
  }
  Library library(LibraryName(o));
  if (!library.ok()) throw Failure(kExitEnvironment, "cannot load the library: " + library.error());
  CliAppClient client(context, db);
  const bool bar = isatty(2) != 0 && !out.cells.empty();
  // A test's handle on "the database went away in the middle of a calculation": the program stops itself
  // after that many cells, and the test continues it once it has stopped the server.
  const char* pause = std::getenv("VORNIX_CALC_PAUSE_AFTER");
  const std::size_t pauseAfter = pause != nullptr ? std::strtoul(pause, nullptr, 10) : 0;
  CalculateFormulas(library, client, context, settings, out.cells, !o.noReuse,
                    [bar, pauseAfter](std::size_t done, std::size_t total) {
    // The statement that was running is already stopped; the cells after it are not calculated.
    if (Interrupted()) throw Failure(kExitInterrupted, "interrupted");
    if (done == pauseAfter) raise(SIGSTOP);
    if (!bar || (done % 8 != 0 && done != total)) return;
    const std::size_t filled = done * 30 / total;
    std::cerr << "\r[" << std::string(filled, '#') << std::string(30 - filled, ' ') << "] " << done << "/" << total
              << (done == total ? "\r\033[K" : "") << std::flush;
  });
  for (const FormulaCell& cell : out.cells) {
    std::string& shown = out.table[cell.row][cell.column];
    if (cell.ok) {
      shown = FormatValue(cell.value);
    } else {
      shown = "#ERROR: " + edge.Out(cell.error);
      ++out.failed;
    }
  }
  return out;
}

std::string TraceText(const CalculatedReport& calculated, const Edge& edge) {
  std::string text;
  for (const FormulaCell& cell : calculated.cells) {
    text += CellName(cell.row, cell.column) + "\n";
    text += "  formula:   =" + edge.Out(cell.formula) + "\n";
    text += "  storage:   " + edge.Out(cell.storage) + "\n";
    text += "  statement: " + edge.Out(cell.statement) + "\n";
    text += "  trace:     " + edge.Out(cell.trace) + "\n";
    text += cell.ok ? "  value:     " + FormatValue(cell.value) + "\n" : "  error:     " + edge.Out(cell.error) + "\n";
  }
  return text;
}

int ReportFailures(const CalculatedReport& calculated, const Edge& edge, const std::string& command) {
  for (const FormulaCell& cell : calculated.cells) {
    if (!cell.ok) std::cerr << "vornix " << command << ": " << CellName(cell.row, cell.column) << ": " << edge.Out(cell.error) << '\n';
  }
  return calculated.failed == 0 ? kExitOk : kExitFormulaFailed;
}

int RunCalc(const Options& given) {
  const Edge edge(given.encoding == "gbk");
  Options o = given;
  std::ifstream in(o.report, std::ios::binary);
  if (!in || std::filesystem::is_directory(o.report)) {
    throw Failure(kExitUsage, "cannot read the report file '" + o.report + "'");
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw Failure(kExitUsage, "cannot read the report file '" + o.report + "'");
  Report report;
  std::string error;
  if (!ParseReport(text, &report, &error)) throw Failure(kExitUsage, o.report + " " + error);
  TakeHeader(report, o);
  std::unique_ptr<Database> db = OpenDatabaseOrDemo(o.db, o);
  const CalculatedReport calculated = CalculateReport(o, edge, report, db.get());
  if (!o.traceFile.empty()) WriteFileAtomically(o.traceFile, TraceText(calculated, edge));
  if (!o.out.empty()) {
    WriteFileAtomically(o.out, CsvText(calculated.table));
  } else {
    const bool table = o.format == "table" || (o.format.empty() && isatty(1) != 0);
    std::cout << (table ? AlignedTable(calculated.table, edge.gbk()) : CsvText(calculated.table)) << std::flush;
  }
  return ReportFailures(calculated, edge, "calc");
}

int RunDemo(const Options& given) {
  const Edge edge(given.encoding == "gbk");
  Options o = given;
  const std::string path = o.db.empty() ? DefaultDemoDatabasePath() : o.db;
  std::string error;
  if (IsPostgresAddress(path)) {
    auto db = OpenPostgres(path, nullptr, &error);
    if (!db || !LoadDemoAccountSet(*db, &error)) {
      throw Failure(kExitEnvironment, "cannot create the demo account set in '" + RedactAddress(path) + "': " + error);
    }
  } else {
    // Made beside the target and renamed over it: a half-made account set never stands under its name.
    std::error_code ec;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    std::filesystem::remove(temporary, ec);
    {
      auto db = OpenSqlite(temporary, true, &error);
      if (!db || !LoadDemoAccountSet(*db, &error)) {
        std::filesystem::remove(temporary, ec);
        throw Failure(kExitEnvironment,
                      "cannot create the demo account set in '" + RedactAddress(path) + "': " + error);
      }
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
      std::error_code ignored;  // the clean-up's own outcome must not replace the reason
      std::filesystem::remove(temporary, ignored);
      throw Failure(kExitEnvironment,
                    "cannot create the demo account set in '" + RedactAddress(path) + "': " + ec.message());
    }
  }
  Report report;
  if (!ParseReport(kDemoReport, &report, &error)) throw Failure(kExitEnvironment, "the example report: " + error);
  o.report = "the example report";
  TakeHeader(report, o);
  std::unique_ptr<Database> db = OpenDatabase(path, o);
  // The example report is UTF-8; with --encoding gbk it is shown in GBK.
  const Edge utf8(false);
  CalculatedReport calculated = CalculateReport(o, utf8, report, db.get());
  std::cout << "Demo account set: " << RedactAddress(path) << " (report date " << kDemoReportDate
            << ", current year " << kDemoCurrentYear << ")\n\n";
  std::string shown = AlignedTable(calculated.table, false);
  if (edge.gbk()) shown = Utf8ToGbk(shown).value_or(shown);
  std::cout << shown << std::flush;
  return ReportFailures(calculated, utf8, "demo");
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
                  "CODE[=DB]: the switch to account set CODE succeeds; with DB (an SQLite file or a postgresql:// "
                  "address), later statements of "
                  "the call run there (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_option("--deny-account-set", o.deniedAccountSets, "An account set the switch answers -1 for (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_option("--db", o.db, "The account-set database: an SQLite file or a postgresql:// address");
}

// fetch and calc run the statements: each is held to a time limit.
void AddTimeoutOption(CLI::App* sub, Options& o) {
  sub->add_option("--timeout", o.timeout,
                  "Seconds a statement may run before it is stopped and its formula fails (default: 60; 0: no "
                  "limit)")
      ->check(CLI::Range(0, 86400));
}

CLI::App* AddCommand(CLI::App& app, Options& o, const std::string& name, const std::string& description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->footer(kFooter);
  sub->add_option("--family", o.family, "The family whose entry point serves the formula");
  sub->add_option("FORMULA", o.formula, "The formula, or - to read it from standard input")->required();
  sub->callback([&o, name] { o.command = name; });
  return sub;
}

int RunCommandLine(int argc, char** argv, Options& o) {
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
  AddTimeoutOption(fetch, o);
  fetch->footer(
      std::string("The value is the sum of the statement's first column over all rows (0 when there are none).\n"
                  "The account set's table LSCONF (columns CFG_KEY, CFG_VALUE) answers the configuration keys\n"
                  "that --config leaves out, and gives the report date, login date and current year that the\n"
                  "options leave out (keys REPORT_DATE, LOGIN_DATE, CURRENT_YEAR). Without --db the demo\n"
                  "account set (vornix demo) is used.\n") +
      kFooter);
  fetch->add_flag("--rows", o.rows,
                  "Print the rows behind the value before it, one line a row: the material (and cost centre) it "
                  "groups by, a tab, the row's value");

  CLI::App* calc = app.add_subcommand("calc", "Calculate every formula cell of a report (CSV) on the account set");
  AddContextOptions(calc, o);
  AddTimeoutOption(calc, o);
  calc->add_option("REPORT", o.report, "The report: a CSV file; cells that begin with '=' are formulas")->required();
  calc->add_option("--out", o.out, "Write the calculated table (CSV) to FILE instead of standard output");
  calc->add_option("--trace", o.traceFile,
                   "Write to FILE, for every formula cell, its reference, storage form, statement, trace and value");
  calc->add_option("--format", o.format, "Standard output as csv or table (default: table on a terminal, else csv)")
      ->check(CLI::IsMember({"csv", "table"}));
  calc->add_flag("--no-reuse", o.noReuse,
                 "Run every cell's statement, even one that an earlier cell already ran (to measure the reuse)");
  calc->add_option("--unit-kind", o.unitKind,
                   "The report's unit kind: 10 a unit (--default-unit, --report-unit), 11 a category (--category), "
                   "12 a named unit (--named-unit); other: the client's own (--unit-code, --unit-name)");
  calc->add_option("--report-unit", o.reportUnit, "The name of the report's unit, for unit kind 10");
  calc->add_option("--category", o.category, "CODE=NAME of the report's category, for unit kind 11");
  calc->add_option("--named-unit", o.namedUnit, "The unit name for unit kind 12");
  calc->add_option("--amount-unit", o.amountUnit,
                   "CODE=NAME of the amount unit (@JEDW@; default: the account set's BB_JEDW or HZ_JEDW)");
  calc->add_option("--department", o.department, "The department code that replaces @BMBH@");
  calc->footer(std::string(
      "The report's own values may also stand in header lines at the top of the file, one '#KEY=VALUE' a line,\n"
      "KEY one of the option names without '--': #unit-kind=10, #report-unit=北京钢铁厂, #default-unit=0101,\n"
      "#amount-unit=1=元, #department=100010, #report-date=200403, ... Options win over header lines; the\n"
      "account set's LSCONF gives the report date, login date and current year that both leave out.\n"
      "Commas inside a formula's brackets do not split cells, so =WLJE(1001,DQYE) needs no CSV quotes.\n"
      "A formula in user form is stored first (storage mode), then calculated through its family's\n"
      "F_Calculate; its value is the sum of the statement's first column. A cell that fails shows\n"
      "'#ERROR: ' and the message (also on stderr); the exit code is then 1. Without --db the demo\n"
      "account set (vornix demo) is used.\n") + kFooter);
  calc->callback([&o] { o.command = "calc"; });

  CLI::App* demo = app.add_subcommand("demo", "Create the demo account set and calculate the example report on it");
  demo->add_option("--db", o.db,
                   "Where to create it: an SQLite file (replaced) or a postgresql:// address (its demo tables are "
                   "replaced); default: $VORNIX_DEMO_DB, else ~/.local/share/vornix/demo.db");
  demo->callback([&o] { o.command = "demo"; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a mistyped command as a missing one; say what was typed instead.
    if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front()[0] != '-') {
      std::cerr << "vornix: unknown command '" << app.remaining().front()
                << "' (commands: storage user sql fetch calc demo)\nRun with --help for more information.\n";
      return kExitUsage;
    }
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (o.encoding == "utf8") o.encoding = "utf-8";
  try {
    if (o.command == "fetch" || o.command == "calc") CatchInterrupts();
    if (o.command == "calc") return RunCalc(o);
    if (o.command == "demo") return RunDemo(o);
    return Run(o);
  } catch (const Failure& f) {
    std::cerr << "vornix " << o.command << ": " << f.what() << '\n';
    return f.exitCode;
  } catch (const std::exception& e) {
    std::cerr << "vornix " << o.command << ": " << e.what() << '\n';
    return kExitEnvironment;
  }
}

}  // namespace

int main(int argc, char** argv) {
  StandardOutput output;
  Options o;
  const int code = RunCommandLine(argc, argv, o);
  // Output that did not reach its file is lost: the answer the run printed did not happen.
  if (const int error = output.Finish(); error != 0) {
    std::cerr << "vornix" << (o.command.empty() ? "" : " " + o.command)
              << ": cannot write the output: " << std::strerror(error) << '\n';
    return code == kExitOk || code == kExitFormulaFailed ? kExitEnvironment : code;
  }
  return code;
}
