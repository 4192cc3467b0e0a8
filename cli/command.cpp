// The jobs' shared parts: the edge, the report context, the library and account set of a run, the write aside,
// the job on one formula, and the report calculation.
#include "cli/command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "accountset/address.h"
#include "demo/demo.h"
#include "report/codes.h"
#include "report/encoding.h"
#include "report/family.h"
#include "cli/files.h"
#include "cli/interrupt.h"
#include "cli/testhooks.h"

namespace {

// What the program loads when neither --library nor VORNIX_LIBRARY names another: the SONAME (libvornix.so.0,
// defined by the build), which an installed system has even without the development package's libvornix.so.
constexpr char kDefaultLibraryName[] = VORNIX_LIBRARY_SONAME;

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

// The periods of the context: the options, else the account set's configuration, else this month and today.
void TakePeriods(const Options& o, const Edge& edge, Database* periodsFrom, HostContext& c) {
  const auto configured = [&](const char* key) { return ConfiguredValue(periodsFrom, key); };
  c.reportDate =
      o.reportDate ? edge.In(*o.reportDate, "--report-date") : configured(kReportDateKey).value_or(Today("%Y%m"));
  c.loginDate =
      o.loginDate ? edge.In(*o.loginDate, "--login-date") : configured(kLoginDateKey).value_or(Today("%Y%m%d"));
  c.currentYear = o.currentYear ? edge.In(*o.currentYear, "--current-year")
                                : configured(kCurrentYearKey).value_or(c.loginDate.substr(0, 4));
}

// --config, --account-set and --deny-account-set.
void TakeAccountSets(const Options& o, const Edge& edge, HostContext& c) {
  for (const std::string& item : o.config) {
    auto [key, value] = SplitAssignment(item, "--config");
    c.config[edge.In(key, "--config")] = edge.In(value, "--config");
  }
  for (const std::string& item : o.accountSets) {
    // CODE or CODE=DB: the code is a text of the account set (GBK), the database a file name (left as typed).
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) CheckAccountSetFile(item.substr(eq + 1), "--account-set '" + item + "'");
    c.accountSets[edge.In(item.substr(0, eq), "--account-set")] = eq == std::string::npos ? "" : item.substr(eq + 1);
  }
  for (const std::string& code : o.deniedAccountSets) c.deniedAccountSets.insert(edge.In(code, "--deny-account-set"));
}

std::string ReadAll(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The newline that ends what a shell or an editor writes is not part of the formula.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string UsageLine(const std::string& command) {
  if (command == "sql") return "vornix sql [--family F] [context options] [--trace] FORMULA";
  if (command == "fetch") return "vornix fetch [--family F] [context options] [--db FILE] [--rows] FORMULA";
  return "vornix " + command + " [--family F] FORMULA";
}

std::string ResolveFamily(const Options& o, const std::string& formula) {
  if (!o.family.empty()) {
    if (auto f = FamilyNamed(o.family)) return *f;
    throw Failure(kExitUsage, "unknown family '" + o.family + "'\nUsage: " + UsageLine(o.command) +
                                  "\nFamilies: " + FamilyNames());
  }
  if (auto f = FamilyOfFormula(formula)) return *f;
  throw Failure(kExitUsage, "unknown family '" + FormulaIdentifier(formula) +
                                "': the formula must call one of " + FamilyNames() +
                                ", or --family must name it\nUsage: " +
                                UsageLine(o.command));
}

Formula TakeFormula(const Options& o, const Edge& edge) {
  Formula f;
  f.typed = o.formula == "-" ? ReadAll(std::cin) : o.formula;
  f.family = ResolveFamily(o, f.typed);
  f.call = edge.In(f.typed, "FORMULA");
  return f;
}

}  // namespace

HostContext MakeContext(const Options& o, const Edge& edge, Database* periodsFrom) {
  HostContext c;
  TakePeriods(o, edge, periodsFrom, c);
  c.defaultUnit = edge.In(o.defaultUnit, "--default-unit");
  c.dateKind = edge.In(o.dateKind, "--date-kind");
  c.module = edge.In(o.module, "--module");
  c.unitCode = edge.In(o.unitCode, "--unit-code");
  c.unitName = edge.In(o.unitName, "--unit-name");
  c.periods = o.periods;
  c.limits.timeoutSeconds = o.timeout;
  c.limits.stop = &InterruptFlag();
  c.limits.bounds.statementBytes = o.maxStatement;
  TakeAccountSets(o, edge, c);
  return c;
}

std::string LibraryName(const Options& o) {
  if (!o.library.empty()) return o.library;
  const char* env = std::getenv("VORNIX_LIBRARY");
  return env != nullptr && *env != '\0' ? env : kDefaultLibraryName;
}

void RequireLoaded(const Library& library) {
  if (!library.ok()) throw Failure(kExitEnvironment, "cannot load the library: " + library.error());
}

std::unique_ptr<Database> OpenDatabase(const std::string& path, const Options& o) {
  if (path.empty()) return nullptr;
  std::string error;
  AccountSetLimits limits;
  limits.timeoutSeconds = o.timeout;
  limits.stop = &InterruptFlag();
  limits.bounds.statementBytes = o.maxStatement;
  const std::string cannotOpen = "cannot open the account-set database '" + RedactAddress(path) + "'";
  CheckAccountSetFile(path, cannotOpen);
  auto db = OpenAccountSet(path, limits, &error);
  if (!db) throw Failure(kExitEnvironment, cannotOpen + ": " + error);
  return db;
}

std::string DatabaseOrDemo(const std::string& path) { return path.empty() ? DefaultDemoDatabasePath() : path; }

std::unique_ptr<Database> OpenDatabaseOrDemo(const std::string& path, const Options& o) {
  if (!path.empty()) return OpenDatabase(path, o);
  const std::string demo = DatabaseOrDemo(path);
  // $VORNIX_DEMO_DB may name a PostgreSQL database, which is no file to look for.
  if (!IsPostgresAddress(demo) && !std::filesystem::exists(demo)) {
    throw Failure(kExitEnvironment, "no account-set database: give --db FILE, or run 'vornix demo' to create the "
                                    "demo account set in " + RedactAddress(demo));
  }
  return OpenDatabase(demo, o);
}

FamilySession::FamilySession(const std::string& libraryName, std::string family)
    : lib_(libraryName), family_(std::move(family)) {
  RequireLoaded(lib_);
  Call("IFInit", nullptr);
}

FamilySession::~FamilySession() {
  if (EntryPoint exit = lib_.Find(family_, "IFExit")) exit(nullptr);
}

FormulaJob::FormulaJob(const Options& o, RunsStatement runs)
    : edge_(o.encoding == "gbk"),
      formula_(TakeFormula(o, edge_)),
      db_(runs == RunsStatement::kYes ? OpenDatabaseOrDemo(o.db, o) : OpenDatabase(o.db, o)),
      context_(MakeContext(o, edge_, runs == RunsStatement::kYes ? db_.get() : nullptr)),
      session_(LibraryName(o), formula_.family),
      client_(context_, db_.get()) {}

VornixModeRequest FormulaJob::ModeRequest() {
  VornixModeRequest r{};
  r.pClient = client_.host();
  r.pszReportDate = context_.reportDate.c_str();
  r.pszReportAux = "";
  return r;
}

ModeAnswer FormulaJob::Mode(std::string_view suffix) {
  ModeAnswer answer = CallMode(session_.library().Require(session_.family(), suffix), ModeRequest(), formula_.call);
  client_.ThrowIfFailed();
  return answer;
}

ModeAnswer FormulaJob::Stored() {
  return StoredForm(session_.library(), session_.family(), ModeRequest(), formula_.typed, formula_.call);
}

int FormulaJob::SqlMode(const std::string& call) {
  VornixSqlRequest r{};
  r.pClient = client_.host();
  r.pszCall = call.c_str();
  r.pszReportAux = "";
  r.pszReportDate = context_.reportDate.c_str();
  r.pszDefUnit = context_.defaultUnit.c_str();
  r.pszHostExtra1 = "";
  r.pszDateKind = context_.dateKind.c_str();
  r.pszHostExtra2 = "";
  const int code = session_.Call("SQLMode", &r);
  client_.ThrowIfFailed();
  return code;
}

namespace {

// A header line's key, the option it stands for, and whether that option, once given, wins over the line. The
// plain-text options count as given when they are not empty.
struct HeaderKey {
  std::string_view key;
  std::variant<std::optional<std::string> Options::*, std::string Options::*> option;
  bool optionWins;
};

constexpr HeaderKey kHeaderKeys[] = {
    {"unit-kind",    &Options::unitKind,    true},
    {"report-unit",  &Options::reportUnit,  true},
    {"category",     &Options::category,    true},
    {"named-unit",   &Options::namedUnit,   true},
    {"amount-unit",  &Options::amountUnit,  true},
    {"department",   &Options::department,  true},
    {"report-date",  &Options::reportDate,  true},
    {"login-date",   &Options::loginDate,   true},
    {"current-year", &Options::currentYear, true},
    {"default-unit", &Options::defaultUnit, true},
    {"date-kind",    &Options::dateKind,    true},
    {"module",       &Options::module,      true},
    {"unit-code",    &Options::unitCode,    true},
    {"unit-name",    &Options::unitName,    true},
};

bool Given(const std::optional<std::string>& option) { return option.has_value(); }
bool Given(const std::string& option) { return !option.empty(); }

void Fill(const HeaderKey& k, const std::string& value, Options& o) {
  std::visit(
      [&](auto member) {
        auto& option = o.*member;
        if (!k.optionWins || !Given(option)) option = value;
      },
      k.option);
}

// "unit-kind report-unit ... unit-name", for the message about a key that is none of them.
std::string HeaderKeyList() {
  std::string list;
  for (const HeaderKey& k : kHeaderKeys) list += (list.empty() ? "" : " ") + std::string(k.key);
  return list;
}

// CODE=NAME of --category and --amount-unit; a text without "=" is the code alone.
std::pair<std::string, std::string> CodeAndName(const std::string& text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return {text, ""};
  return {text.substr(0, eq), text.substr(eq + 1)};
}

ReportSettings MakeSettings(const Options& o, const Edge& edge) {
  ReportSettings s;
  if (o.unitKind) {
    char* end = nullptr;
    const long kind = std::strtol(o.unitKind->c_str(), &end, 10);
    if (o.unitKind->empty() || *end != '\0') {
      throw Failure(kExitUsage, "--unit-kind expects a number, not '" + *o.unitKind + "'");
    }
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

// A CSV report's cells as its formulas read them: a cell that spells a number is that number, another a
// text; a reference past the table's last row or column is none (a CSV report has nothing there).
class TableValues : public ReportValues {
 public:
  // `gbk`: the table's texts are GBK already, else UTF-8 (the formulas' own texts are GBK).
  TableValues(const Table& table, bool gbk) : table_(table), gbk_(gbk) {
    for (const auto& row : table) columns_ = std::max(columns_, row.size());
  }
  Value At(std::int32_t, std::uint32_t row, std::uint32_t column) const override {
    if (row >= table_.size() || column >= table_[row].size()) return {};
    return ValueOf(table_[row][column]);
  }

  void Each(const CellRange& range,
            const std::function<bool(std::uint32_t, std::uint32_t, const Value&)>& each) const override {
    for (std::size_t r = range.row1; r <= range.row2 && r < table_.size(); ++r) {
      const auto& row = table_[r];
      for (std::size_t c = range.column1; c <= range.column2 && c < row.size(); ++c) {
        if (row[c].empty()) continue;
        if (!each(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), ValueOf(row[c]))) return;
      }
    }
  }
  std::optional<std::string> Outside(std::int32_t, std::uint32_t row, std::uint32_t column) const override {
    if (row < table_.size() && column < columns_) return std::nullopt;
    return "reference outside the sheet: " + CellName(row, column);
  }
  std::string Name(std::int32_t, std::uint32_t row, std::uint32_t column) const override {
    return CellName(row, column);
  }
  const std::vector<std::string>* SheetNames() const override { return nullptr; }

 private:
  Value ValueOf(const std::string& text) const {
    if (text.empty()) return {};
    char* end = nullptr;
    const double n = std::strtod(text.c_str(), &end);
    const bool number = end == text.c_str() + text.size() && std::isfinite(n) &&
                        text.find_first_of("xXnN \t") == std::string::npos;
    if (number) return Value::Number(n);
    // A text GBK cannot hold stays as it is: it is only ever shown again.
    return Value::Text(gbk_ ? text : Utf8ToGbk(text).value_or(text));
  }

  const Table& table_;
  bool gbk_;
  std::size_t columns_ = 0;
};

void DrawBar(const char* what, std::size_t done, std::size_t total) {
  const std::size_t filled = done * 30 / total;
  std::cerr << "\r[" << std::string(filled, '#') << std::string(30 - filled, ' ') << "] " << what << done << "/"
            << total << (done == total ? "\r\033[K" : "") << std::flush;
}

// After each calculated cell: Ctrl-C ends the run, the test build may pause, and a terminal shows the progress.
void AfterCell(bool bar, std::size_t done, std::size_t total) {
  // The statement that was running is already stopped; the cells after it are not calculated.
  if (Interrupted()) throw Failure(kExitInterrupted, "interrupted");
  CalcCellDone(done);
  if (!bar || (done % 8 != 0 && done != total)) return;
  DrawBar("", done, total);
}

// After each pass of the plan and each statement it runs directly: the bar of the statements answered.
void AfterPass(bool bar, std::size_t done, std::size_t total) {
  if (bar && total > 0 && (done % 8 == 0 || done == total)) DrawBar("statements ", done, total);
}

}  // namespace

void TakeHeader(const Report& report, Options& o) {
  for (const Report::HeaderLine& h : report.header) {
    const HeaderKey* known = std::find_if(std::begin(kHeaderKeys), std::end(kHeaderKeys),
                                          [&h](const HeaderKey& k) { return k.key == h.key; });
    if (known == std::end(kHeaderKeys)) {
      const std::string where = h.where.empty() ? "line " + std::to_string(h.line) : h.where;
      throw Failure(kExitUsage, o.report + " " + where + ": unknown header key '" + h.key + "' (keys: " +
                                    HeaderKeyList() + ")");
    }
    Fill(*known, h.value, o);
  }
}

CalculatedReport CalculateReport(const Options& o, const Edge& edge, Report report, Database* db) {
  CalculatedReport out;
  out.table = std::move(report.cells);
  out.cells = CsvFormulaCells(out.table, edge);
  const TableValues values(out.table, edge.gbk());
  CalculateCells(o, edge, db, out, values);
  for (const FormulaCell& cell : out.cells) out.table[cell.row][cell.column] = edge.Out(ShownValue(cell));
  return out;
}

namespace {

// How the run's statements run, from the options; `bar`: a terminal shows the progress.
CalcChoices ChoicesOf(const Options& o, bool bar) {
  CalcChoices choices;
  choices.reuse = !o.noReuse;
  choices.plan = o.plan == "direct" ? PlanKind::kDirect : PlanKind::kFused;
  choices.keepTexts = !o.traceFile.empty();
  choices.limits.heldRows = HeldRowsLimit(choices.limits.heldRows);
  choices.limits.collideHashes = CollideStatementHashes();
  choices.limits.stop = &InterruptFlag();
  const unsigned cores = std::thread::hardware_concurrency();
  choices.limits.jobs = o.jobs > 0 ? static_cast<std::size_t>(o.jobs) : std::clamp<std::size_t>(cores, 1, 8);
  choices.passes = [bar](std::size_t done, std::size_t total) { AfterPass(bar, done, total); };
  return choices;
}

void CountFailures(CalculatedReport& out) {
  out.failed = static_cast<std::size_t>(std::count_if(out.cells.begin(), out.cells.end(),
                                                      [](const FormulaCell& cell) { return !cell.ok; }));
}

}  // namespace

void CalculateCells(const Options& o, const Edge& edge, Database* db, CalculatedReport& out,
                    const ReportValues& values) {
  const HostContext context = MakeContext(o, edge, db);
  const ReportSettings settings = MakeSettings(o, edge);
  Library library(LibraryName(o));
  RequireLoaded(library);
  CliAppClient client(context, db);
  const bool bar = isatty(2) != 0 && !out.cells.empty();
  const CalcChoices choices = ChoicesOf(o, bar);
  out.wholeCells = CellsGoWholeToTheLibrary();
  out.strict = o.strict;
  CodeCheck codes(out.cells);
  CalculateReportCells(library, client, context, settings, out, choices,
                       [bar](std::size_t done, std::size_t total) { AfterCell(bar, done, total); },
                       choices.keepTexts ? &out.fusedQueries : nullptr, values);
  // A statement the interrupt stopped failed for it; nothing is written.
  if (Interrupted()) throw Failure(kExitInterrupted, "interrupted");
  codes.Run(library, client, context, settings, out);
  if (Interrupted()) throw Failure(kExitInterrupted, "interrupted");
  CountFailures(out);
}

// The "=" cells of `table`, in GBK, in row order; their texts in the table are let go, as each is replaced by
// its value.
std::vector<FormulaCell> CsvFormulaCells(Table& table, const Edge& edge) {
  const auto isFormula = [](const std::string& text) { return !text.empty() && text[0] == '='; };
  // Counted first: a big report's cells are made once, not moved through a growing vector.
  std::size_t count = 0;
  for (const auto& row : table) count += static_cast<std::size_t>(std::count_if(row.begin(), row.end(), isFormula));
  std::vector<FormulaCell> cells;
  cells.reserve(count);
  for (std::size_t r = 0; r < table.size(); ++r) {
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      const std::string& text = table[r][c];
      if (!isFormula(text)) continue;
      FormulaCell cell;
      // A table of 2^32 rows or columns would not fit in memory.
      cell.row = static_cast<std::uint32_t>(r);
      cell.column = static_cast<std::uint32_t>(c);
      cell.formula = edge.In(text.substr(1), "cell " + CellName(r, c));
      std::string().swap(table[r][c]);
      cells.push_back(std::move(cell));
    }
  }
  return cells;
}

std::unique_ptr<ReportValues> CsvValues(const Table& table, const Edge& edge) {
  return std::make_unique<TableValues>(table, edge.gbk());
}

void CalculateJobs(const Edge& edge, Database* db, std::vector<ReportJob>& jobs) {
  if (jobs.empty()) return;
  const Options& first = jobs.front().o;
  Library library(LibraryName(first));
  RequireLoaded(library);
  // The client serves every job: its account sets, configuration and limits are the run's.
  CliAppClient client(MakeContext(first, edge, db), db);
  std::vector<std::unique_ptr<SheetCalculation>> sheets;
  std::size_t total = 0;
  std::vector<CodeCheck> codes;
  for (ReportJob& job : jobs) {
    codes.emplace_back(job.out->cells);
    job.out->wholeCells = CellsGoWholeToTheLibrary();
    job.out->strict = job.o.strict;
    sheets.push_back(std::make_unique<SheetCalculation>(*job.out, *job.values));
    sheets.back()->Prepare();
    total += job.out->cells.size();
  }
  const bool bar = isatty(2) != 0 && total > 0;
  CalculationBatch batch(library, client, ChoicesOf(first, bar));
  std::size_t before = 0;
  for (ReportJob& job : jobs) {
    batch.Add(MakeContext(job.o, edge, db), MakeSettings(job.o, edge), job.out->cells,
              [bar, before, total](std::size_t done, std::size_t) { AfterCell(bar, before + done, total); });
    before += job.out->cells.size();
  }
  batch.Run();
  for (auto& sheet : sheets) sheet->Finish();
  if (Interrupted()) throw Failure(kExitInterrupted, "interrupted");
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    codes[j].Run(library, client, MakeContext(jobs[j].o, edge, db), MakeSettings(jobs[j].o, edge), *jobs[j].out);
  }
  if (Interrupted()) throw Failure(kExitInterrupted, "interrupted");
  for (ReportJob& job : jobs) CountFailures(*job.out);
}

int ReportFailures(const CalculatedReport& calculated, const Edge& edge, const std::string& command) {
  // Warnings first, each naming its cell; with --strict the cell's failure below says it again.
  if (!calculated.strict) {
    for (const auto& [k, warning] : calculated.warnings) {
      const FormulaCell& cell = calculated.cells[k];
      std::cerr << "vornix " << command << ": " << CellName(cell.sheet ? *cell.sheet : "", cell.row, cell.column)
                << ": warning: " << edge.Out(warning) << '\n';
    }
  }
  for (const FormulaCell& cell : calculated.cells) {
    if (cell.ok) continue;
    std::cerr << "vornix " << command << ": " << CellName(cell.sheet ? *cell.sheet : "", cell.row, cell.column) << ": "
              << edge.Out(cell.error) << '\n';
  }
  return calculated.failed == 0 ? kExitOk : kExitFormulaFailed;
}
