// The vornix command line: the library's reference host. It loads the library by name, calls a family's entry
// points with real request records and a real data client, and shows the answers on the terminal in UTF-8
// (or GBK with --encoding gbk). This file sets up the options and hands the run to the job the command names.
#include <CLI/CLI.hpp>
#include <vornix/vornix.h>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/output.h"
#include "report/dataclient.h"
#include "report/encoding.h"
#include "report/xlsx.h"

namespace {

// The two literals are joined by the compiler, so VORNIX_VERSION has to expand to a string
// literal, not to a number or a variable.
constexpr char kVersion[] = "vornix " VORNIX_VERSION;

// Constexpr because the assertions below search it at compile time. The one-formula commands, calc
// and the program itself show it; demo and replay do not.
constexpr char kFooter[] =
    "FORMULA '-' reads the formula from standard input. The family is --family F, else the identifier before\n"
    "the first '(' with one trailing '_' dropped, upper-cased: WLJE WLSL WLPZJE WLPZSL WLCBJE WLCBSL WLFLJE\n"
    "WLFLSL. Texts are UTF-8 on the command line and on output, GBK inside the library (--encoding gbk: GBK\n"
    "throughout).\n"
    "Exit codes: 0 success; 1 the library rejected the formula (its message on stderr; sql still prints the\n"
    "statement and trace); 2 bad command line or input; 3 library or database not usable, or the output\n"
    "could not be written.\n"
    "Options of the program, before or after the command: --encoding utf-8|gbk, --library NAME|PATH.\n";
// The footer is wrapped by hand; the family list checks that it names every family.
#define VORNIX_FOOTER_NAMES(name) \
  static_assert(std::string_view(kFooter).find(#name) != std::string_view::npos, "the footer names " #name);
// One static_assert for each family in the list: a family added there without a mention in the
// footer stops the build. The search is for a substring, so a name contained in a longer one would
// pass on the strength of that one.
VORNIX_FAMILY_NAMES(VORNIX_FOOTER_NAMES)
#undef VORNIX_FOOTER_NAMES

void AddContextOptions(CLI::App* sub, Options& o) {
  // Each option is bound to a field of `o` by reference and written during the parse. The five
  // commands that call this share the same fields, which cannot clash because one run has one
  // command. The defaults in the texts are only words: nothing here sets them, so a default
  // changed elsewhere has to be changed in its text too.
  sub->add_option("--report-date", o.reportDate, "Report date YYYYMM (default: the current month)");
  sub->add_option("--default-unit", o.defaultUnit, "Default unit code (default: empty)");
  sub->add_option("--date-kind", o.dateKind, "Date-kind code (default: empty)");
  sub->add_option("--login-date", o.loginDate, "Login date YYYYMMDD (default: today)");
  sub->add_option("--current-year", o.currentYear,
                  "Current financial year, also the account set's system date (default: the login date's year)");
  // A value outside the range is a parse error, so 0 or 1000 ends the run with exit code 2 before
  // any job starts.
  sub->add_option("--periods", o.periods, "Periods in a financial year (default: 12)")->check(CLI::Range(1, 999));
  sub->add_option("--module", o.module, "Module code; HZ selects the consolidation key (default: empty)");
  sub->add_option("--unit-code", o.unitCode, "The client's own unit code (default: empty)");
  sub->add_option("--unit-name", o.unitName, "The client's own unit name (default: empty)");
  // One value for each use, and all uses kept. Without allow_extra_args(false) the option could go
  // on taking the words after its value: in `calc --config A=1 a.csv b.csv` a report would be read
  // as a configuration value.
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
  // 0 has to stay inside the range, because it is the way to ask for no limit; 86400 seconds is
  // one day.
  sub->add_option("--timeout", o.timeout,
                  "Seconds a statement may run before it is stopped and its formula fails (default: 60; 0: no "
                  "limit)")
      ->check(CLI::Range(0, 86400));
  // The default shown is read from StatementBounds, so the help follows a change there. Both ends
  // of the range are written as std::size_t because CLI::Range takes two values of one type; the
  // upper end is 1073741824 bytes.
  sub->add_option("--max-statement", o.maxStatement,
                  "Bytes a formula's statement may hold; a longer one is refused before it is sent (default: " +
                      std::to_string(StatementBounds{}.statementBytes) + ")")
      ->check(CLI::Range(std::size_t{256}, std::size_t{1} << 30));
}

// What the one-formula commands have in common; callers add their own options to the returned App,
// which `app` owns. The callback runs in the parse, after this function has returned, so it holds
// `name` by value, while `o` is held by reference and has to outlive `app`. It only records the
// command: the job itself starts in Dispatch.
CLI::App* AddCommand(CLI::App& app, Options& o, const std::string& name, const std::string& description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->footer(kFooter);
  sub->add_option("--family", o.family, "The family whose entry point serves the formula");
  sub->add_option("FORMULA", o.formula, "The formula, or - to read it from standard input")->required();
  sub->callback([&o, name] { o.command = name; });
  return sub;
}

// storage, user, sql and fetch: one formula each.
void AddFormulaCommands(CLI::App& app, Options& o) {
  CLI::App* storage = AddCommand(app, o, "storage", "Storage form of a formula typed in user form");
  AddContextOptions(storage, o);
  CLI::App* user = AddCommand(app, o, "user", "User form of a formula in storage form");
  AddContextOptions(user, o);
  CLI::App* sql = AddCommand(app, o, "sql", "The SQL statement (and trace) of a formula in storage form");
  AddContextOptions(sql, o);
  // A flag here, but calc's --trace takes a file name; the two fill different fields, `trace` and
  // `traceFile`.
  sql->add_flag("--trace", o.trace, "Print the trace text after the statement");
  CLI::App* fetch = AddCommand(app, o, "fetch", "The value of a formula on the account-set database");
  AddContextOptions(fetch, o);
  AddTimeoutOption(fetch, o);
  // This replaces the footer that AddCommand set, so the common text has to be appended again.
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
}

// calc's options for the report context's own values, which header lines of the report may give too.
void AddReportOptions(CLI::App* sub, Options& o) {
  // No set of values is checked, since a kind other than 10, 11 and 12 has a meaning too: the
  // client's own unit.
  sub->add_option("--unit-kind", o.unitKind,
                  "The report's unit kind: 10 a unit (--default-unit, --report-unit), 11 a category (--category), "
                  "12 a named unit (--named-unit); other: the client's own (--unit-code, --unit-name)");
  sub->add_option("--report-unit", o.reportUnit, "The name of the report's unit, for unit kind 10");
  sub->add_option("--category", o.category, "CODE=NAME of the report's category, for unit kind 11");
  sub->add_option("--named-unit", o.namedUnit, "The unit name for unit kind 12");
  sub->add_option("--amount-unit", o.amountUnit,
                  "CODE=NAME of the amount unit (@JEDW@; default: the account set's BB_JEDW or HZ_JEDW)");
  sub->add_option("--department", o.department, "The department code that replaces @BMBH@");
}

// Built without AddCommand, because calc takes reports in place of one FORMULA and has no
// --family: each cell names its own. What the texts say one option needs of another, such as
// --out-dir for several reports, is not a rule of the parser, so RunCalc receives such a command
// line as it was typed.
void AddCalcCommand(CLI::App& app, Options& o) {
  CLI::App* calc =
      app.add_subcommand("calc", "Calculate every formula cell of a report (CSV or workbook) on the account set");
  AddContextOptions(calc, o);
  AddTimeoutOption(calc, o);
  calc->add_option("REPORT", o.reports,
                   "The report: a CSV file, whose cells that begin with '=' are formulas, or a workbook (.xlsx), "
                   "whose formula cells that call a family are; several reports need --out-dir")
      ->required();
  // The delimiter splits one argument into several values: `--units 0101,0102` gives two units.
  calc->add_option("--units", o.units,
                   "Calculate each report once for each unit CODE (as #default-unit=CODE sets it), all in one run "
                   "and one snapshot (needs --out-dir)")
      ->delimiter(',');
  calc->add_option("--out-dir", o.outDir,
                   "Write each report's calculated copy into DIR, named after the report and the unit "
                   "(REPORT-UNIT.csv, REPORT-UNIT.xlsx); every report's statements run together");
  calc->add_option("--out", o.out,
                   "Write the calculated table (CSV) to FILE instead of standard output; for a workbook, the copy "
                   "with every formula cell of a family holding its value (FILE.xlsx, required)");
  // The transform rewrites the value to the listed spelling, so GBK arrives as gbk. Unlike
  // --encoding, utf8 is not folded into utf-8 afterwards: whoever reads `inputEncoding` has to
  // accept both.
  calc->add_option("--input-encoding", o.inputEncoding,
                   "Encoding of the report file: auto (default: UTF-8 when the file is valid UTF-8, else GBK), "
                   "utf-8 or gbk")
      ->transform(CLI::IsMember({"auto", "utf-8", "utf8", "gbk"}, CLI::ignore_case));
  calc->add_option("--trace", o.traceFile,
                   "Write to FILE, for every formula cell, its reference, storage form, statement, trace and value");
  // A check only tests the value and this one minds case, so `--format CSV` is refused.
  calc->add_option("--format", o.format, "Standard output as csv or table (default: table on a terminal, else csv)")
      ->check(CLI::IsMember({"csv", "table"}));
  calc->add_flag("--strict", o.strict,
                 "Fail a cell whose value rests on a text the workbook lost (a family stored in lower case with "
                 "letters in its constants) instead of warning about it");
  calc->add_flag("--no-reuse", o.noReuse,
                 "Run every cell's statement, even one that an earlier cell already ran (to measure the reuse)");
  calc->add_option("--plan", o.plan,
                   "How the report's statements run: fused (default: the statements of one shape on one table "
                   "answered together from one pass over it) or direct (each distinct statement on its own)")
      ->check(CLI::IsMember({"fused", "direct"}));
  calc->add_option("--jobs", o.jobs,
                   "How many tables of the fused plan are read at the same time, each on a connection of its own "
                   "in the one snapshot (default: the cores, at most 8)")
      ->check(CLI::Range(1, 64));
  AddReportOptions(calc, o);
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
  // By the time this runs the REPORT arguments have been collected. `report` is set only when
  // there is exactly one; with several it keeps its initial value, and `reports` is the field to
  // read.
  calc->callback([&o] {
    o.command = "calc";
    if (o.reports.size() == 1) o.report = o.reports.front();
  });
}

void AddDemoCommand(CLI::App& app, Options& o) {
  CLI::App* demo = app.add_subcommand("demo", "Create the demo account set and calculate the example report on it");
  // The same field as the other commands' --db, but with the opposite sense: they read the account
  // set there, demo replaces what it finds.
  demo->add_option("--db", o.db,
                   "Where to create it: an SQLite file (replaced) or a postgresql:// address (its demo tables are "
                   "replaced); default: $VORNIX_DEMO_DB, else ~/.local/share/vornix/demo.db");
  // The rows grow in step with the number: at the upper end, 1000 times some 13,000 makes about 13
  // million.
  demo->add_option("--scale", o.scale,
                   "Movements of every month N times over (1 to 1000; default 1, some 13,000 rows; 100: 1.3 million), "
                   "the balances following them")
      ->check(CLI::Range(1, 1000));
  demo->callback([&o] { o.command = "demo"; });
}

// Takes no context options, because the requests and the client's answers come from the log.
void AddReplayCommand(CLI::App& app, Options& o) {
  CLI::App* replay = app.add_subcommand(
      "replay", "Replay a log of the recording library (libvornix-record.so, vornix-record.dll) against this library");
  replay->add_option("LOG", o.log, "The log that VORNIX_RECORD_LOG named while the calls were recorded")->required();
  // The common footer is left out on purpose: exit codes 1 and 2 mean something else for this
  // command.
  replay->footer(std::string(
      "Every recorded call is made again against the library (--library, else $VORNIX_LIBRARY, else the default)\n"
      "with the recorded request and members and a client that answers from the log, and every output is\n"
      "compared byte for byte. Exit codes: 0 every call identical; 1 a call differs (each difference shown);\n"
      "2 the log cannot be read (the line is named) or holds no call; 3 the library cannot be loaded.\n"));
  replay->callback([&o] { o.command = "replay"; });
}

// Runs the job of `o.command`; a failure ends it with its message and exit code.
int Dispatch(const Options& o) {
  // Handlers are tried from the top, so std::exception has to stay last: placed higher, it would
  // take std::bad_alloc and any other type derived from it, and their own messages or exit codes
  // would be lost.
  try {
    // Done before the job starts, so that an early Ctrl-C is caught too. Only these two commands
    // have their statements stopped through the flag; under the others SIGINT and SIGTERM keep the
    // effect they had when the program began.
    if (o.command == "fetch" || o.command == "calc") CatchInterrupts();
    if (o.command == "calc") return RunCalc(o);
    if (o.command == "demo") return RunDemo(o);
    if (o.command == "fetch") return RunFetch(o);
    if (o.command == "sql") return RunSql(o);
    if (o.command == "replay") return RunReplay(o);
    // Whatever was not named above lands here, which today means storage and user. A new command
    // needs its own line before this one, or it would run as a mode.
    return RunMode(o);
  } catch (const Failure& f) {
    // A Failure brings its exit code along. When CheckWritable refuses a FIFO, for example, calc
    // prints "vornix calc: --out 'x' is a FIFO, not a regular file" and ends with 2, whereas a
    // path that cannot be looked at ends with 3.
    std::cerr << "vornix " << o.command << ": " << f.what() << '\n';
    return f.exitCode;
  } catch (const BadText& e) {
    std::cerr << "vornix " << o.command << ": " << e.what() << '\n';
    return kExitUsage;
  } catch (const WorkbookError& e) {
    std::cerr << "vornix " << o.command << ": " << e.what() << '\n';
    return kExitUsage;
  } catch (const LookupError& e) {
    std::cerr << "vornix " << o.command << ": " << e.what() << '\n';
    // The exception alone does not tell a statement stopped by the user from one that failed, so
    // the flag decides. It is never cleared: any lookup error after an interrupt counts as the
    // interrupt.
    return Interrupted() ? kExitInterrupted : kExitEnvironment;
  } catch (const std::bad_alloc&) {
    // What was held is let go by now; std::bad_alloc's own text would tell the user nothing.
    std::cerr << "vornix " << o.command << ": out of memory\n";
    return kExitEnvironment;
  } catch (const std::exception& e) {
    std::cerr << "vornix " << o.command << ": " << e.what() << '\n';
    return kExitEnvironment;
  }
}

// Sets up the parser, parses into `o`, then dispatches. The job runs after the parse rather than
// in a callback, so that `o.encoding` is settled first and nothing a job throws passes through the
// ParseError handler. `app` holds references into `o`, which therefore belongs to the caller.
int RunCommandLine(int argc, char** argv, Options& o) {
  CLI::App app("vornix: run Vornix formulas through the library as the report engine does", "vornix");
  app.footer(kFooter);
  app.set_version_flag("--version", kVersion);
  // Lets --encoding and --library stand after the command as well. Subcommands take this setting
  // over when they are created, so it has to come before the Add calls below.
  app.fallthrough();
  app.require_subcommand(1);
  app.add_option("--encoding", o.encoding, "Encoding of the command line and output: utf-8 (default) or gbk")
      ->transform(CLI::IsMember({"utf-8", "utf8", "gbk"}, CLI::ignore_case));
  app.add_option("--library", o.library,
                 "The library to load, by name or path (default: $VORNIX_LIBRARY, else " VORNIX_LIBRARY_SONAME ")");

  AddFormulaCommands(app, o);
  AddCalcCommand(app, o);
  AddDemoCommand(app, o);
  AddReplayCommand(app, o);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a mistyped command as a missing one; say what was typed instead.
    if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front()[0] != '-') {
      // The list of commands is kept by hand: a command added above has to be added here too. A
      // first word that begins with '-' does not come here and gets CLI11's own message.
      std::cerr << "vornix: unknown command '" << app.remaining().front()
                << "' (commands: storage user sql fetch calc demo replay)\nRun with --help for more information.\n";
      return kExitUsage;
    }
    // --help and --version arrive here as exceptions too, with code 0. app.exit prints the help,
    // the version or the error; CLI11's own error codes, such as 106 for a missing argument, all
    // become the one usage code.
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  // The transform has already lowered the case, so UTF8 comes as utf8 and leaves as utf-8; the
  // jobs need to know only one spelling.
  if (o.encoding == "utf8") o.encoding = "utf-8";
  return Dispatch(o);
}

}  // namespace

int main(int argc, char** argv) {
  // A file that grows past the size limit (ulimit -f) fails its write with EFBIG, which is reported as any
  // other write failure, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // Made before the command line is read, because --help and --version print as well, and finished
  // only after the run has returned its code.
  StandardOutput output;
  Options o;
  const int code = RunCommandLine(argc, argv, o);
  // Output that did not reach its file is lost: the answer the run printed did not happen.
  if (const int error = output.Finish(); error != 0) {
    std::cerr << "vornix" << (o.command.empty() ? "" : " " + o.command)
              << ": cannot write the output: " << std::strerror(error) << '\n';
    // A lost output turns success, or a rejected formula, into exit code 3: with `vornix sql ... >
    // /dev/full` a run that returned 0 ends with 3. Any other code already reports a failure of
    // the run itself and is kept.
    return code == kExitOk || code == kExitFormulaFailed ? kExitEnvironment : code;
  }
  return code;
}
