// What the jobs of the command line share: the exit codes and the failure that ends a run, the edge between
// the terminal's encoding and the library's GBK, the report context, the library and the account set of a
// run, and the report calculation of calc and demo. Each job is a file of its own (cmd_*.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/calc.h"
#include "accountset/database.h"
#include "report/dataclient.h"
#include "report/encoding.h"
#include "report/library.h"
#include "cli/options.h"
#include "report/report.h"
#include "report/sheetcalc.h"

// Exit codes: the formula's outcome apart from the program's own troubles.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFormulaFailed = 1;  // the entry point answered 4096
inline constexpr int kExitUsage = 2;          // bad command line or input
inline constexpr int kExitEnvironment = 3;    // library or database not usable, or the output not written
inline constexpr int kExitInterrupted = 130;  // Ctrl-C, as a shell reports a program ended by SIGINT

// A failure of the program itself, with the message and exit code to end it with.
struct Failure : std::runtime_error {
  Failure(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
  int exitCode;
};

// `periodsFrom`: the database whose configuration table supplies the report date, login date and current year
// that the options leave out (fetch, calc), or null (the defaults then are this month and today).
[[nodiscard]] HostContext MakeContext(const Options& o, const Edge& edge, Database* periodsFrom);

// --library, else $VORNIX_LIBRARY, else the default name.
[[nodiscard]] std::string LibraryName(const Options& o);
// Ends the run when `library` did not load.
void RequireLoaded(const Library& library);

// The account set at `path` (null for an empty path), held to the limits of the options.
[[nodiscard]] std::unique_ptr<Database> OpenDatabase(const std::string& path, const Options& o);
// fetch and calc: --db, else the demo account set where `vornix demo` left it.
[[nodiscard]] std::unique_ptr<Database> OpenDatabaseOrDemo(const std::string& path, const Options& o);

// The account set of fetch and calc: `path` (--db), else where `vornix demo` leaves the demo account set.
[[nodiscard]] std::string DatabaseOrDemo(const std::string& path);

// The library for one run: loaded, the family initialised, and left again at the end.
class FamilySession {
 public:
  FamilySession(const std::string& libraryName, std::string family);
  ~FamilySession();
  FamilySession(const FamilySession&) = delete;
  FamilySession& operator=(const FamilySession&) = delete;

  int Call(std::string_view suffix, void* request) { return lib_.Require(family_, suffix)(request); }
  [[nodiscard]] Library& library() { return lib_; }
  [[nodiscard]] const std::string& family() const { return family_; }

 private:
  Library lib_;
  std::string family_;
};

// The formula of a job on one formula: as typed (read from standard input for "-"), its family, and the call
// in GBK.
struct Formula {
  std::string typed;
  std::string family;
  std::string call;
};

// Whether a job on one formula runs its statement (fetch: on --db or the demo account set, whose configuration
// gives the periods that the options leave out) or only has the library build it.
enum class RunsStatement : bool { kNo, kYes };

// A job on one formula (storage, user, sql, fetch), set up in the order in which its troubles are told: the
// formula and its family, the account set, the report context, then the library.
class FormulaJob {
 public:
  FormulaJob(const Options& o, RunsStatement runs);

  // The mode entry point `suffix` (StorageMode, UserMode) for the formula.
  [[nodiscard]] ModeAnswer Mode(std::string_view suffix);
  // The formula in storage form, stored first when it is in user form.
  [[nodiscard]] ModeAnswer Stored();
  // SQL mode for `call`, a storage form: the statement and the trace go to client(). The entry point's code.
  int SqlMode(const std::string& call);

  [[nodiscard]] const Edge& edge() const { return edge_; }
  [[nodiscard]] const Formula& formula() const { return formula_; }
  [[nodiscard]] CliAppClient& client() { return client_; }

 private:
  [[nodiscard]] VornixModeRequest ModeRequest();

  const Edge edge_;
  const Formula formula_;
  const std::unique_ptr<Database> db_;
  const HostContext context_;
  FamilySession session_;
  CliAppClient client_;  // before the session ends
};

// calc and demo: the report's header lines fill what the options leave out (options win).
void TakeHeader(const Report& report, Options& o);

struct CalculatedReport : ReportCalculation {
  Table table;
  std::size_t failed = 0;
  std::vector<std::string> fusedQueries;  // the plan's, when the cells keep their texts
};

// Calculates every "=" cell of `report` on `db`; the other cells stay as they are.
[[nodiscard]] CalculatedReport CalculateReport(const Options& o, const Edge& edge, Report report, Database* db);
// Calculates `out.cells` and `out.names` (formulas in GBK, as CalculateReport finds them) on `db`, the other
// cells of the report being `values`: each cell's value or error, out.failed and, when the cells keep their
// texts, out.fusedQueries. out.table is not used.
void CalculateCells(const Options& o, const Edge& edge, Database* db, CalculatedReport& out,
                    const ReportValues& values);

// A CSV report's "=" cells, in GBK, in row order (their texts in `table` are let go), and the report's other
// cells as formulas read them.
[[nodiscard]] std::vector<FormulaCell> CsvFormulaCells(Table& table, const Edge& edge);
[[nodiscard]] std::unique_ptr<ReportValues> CsvValues(const Table& table, const Edge& edge);

// One report of a run that calculates several (or one for several units): the run's options with the
// report's header lines and its unit taken, its cells and the other cells their formulas read.
struct ReportJob {
  Options o;
  CalculatedReport* out;
  const ReportValues* values;
};
// Calculates every job's cells in one batch: each through the library with its report's context, every
// statement of them all answered by one plan, so that each table is read once for the whole run.
void CalculateJobs(const Edge& edge, Database* db, std::vector<ReportJob>& jobs);

// Each failing cell's message on stderr, and the exit code of the calculation.
int ReportFailures(const CalculatedReport& calculated, const Edge& edge, const std::string& command);

// The jobs, one file each; each answers its exit code or throws Failure.
int RunMode(const Options& o);   // storage, user: cmd_modes.cpp
int RunSql(const Options& o);    // cmd_modes.cpp
int RunFetch(const Options& o);  // cmd_fetch.cpp
int RunCalc(const Options& o);   // cmd_calc.cpp
int RunDemo(const Options& o);   // cmd_demo.cpp
int RunReplay(const Options& o);  // cmd_replay.cpp
