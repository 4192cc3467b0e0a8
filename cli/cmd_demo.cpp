// demo: the demo account set created (an SQLite file, or the tables of a PostgreSQL database) and the example
// report calculated on it.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "accountset/address.h"
#include "cli/command.h"
#include "cli/files.h"
#include "demo/demo.h"
#include "report/encoding.h"

namespace {

// The example report that `vornix demo` calculates (demo/demo_report.csv, built into the program).
constexpr char kDemoReport[] =
#include "demo_report.inc"
    ;

[[noreturn]] void CannotCreate(const std::string& path, const std::string& why) {
  throw Failure(kExitEnvironment, "cannot create the demo account set in '" + RedactAddress(path) + "': " + why);
}

// `label` names where the path came from, for a refusal: --db, VORNIX_DEMO_DB or the default place.
void CreateDemoAccountSet(const std::string& path, const std::string& label, int scale) {
  std::string error;
  if (IsPostgresAddress(path)) {
    auto db = OpenPostgres(path, nullptr, &error);
    if (!db || !LoadDemoAccountSet(*db, scale, &error)) CannotCreate(path, error);
    return;
  }
  // Made beside the target and renamed over it: a half-made account set never stands under its name, and a
  // failed one (a full disk) leaves neither it nor its journal behind.
  const WritablePath target = CheckWritable(path, label);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(target.path).parent_path(), ignored);
  const auto load = [scale](const std::string& file, std::string* why) {
    auto db = OpenSqlite(file, true, why);
    return db && LoadDemoAccountSet(*db, scale, why);
  };
  if (!MakeAside(target, load, &error)) CannotCreate(path, error);
}

}  // namespace

int RunDemo(const Options& given) {
  const Edge edge(given.encoding == "gbk");
  Options o = given;
  const std::string path = o.db.empty() ? DefaultDemoDatabasePath() : o.db;
  const char* env = std::getenv("VORNIX_DEMO_DB");
  const std::string label =
      !o.db.empty() ? "--db" : env != nullptr && *env != '\0' ? "VORNIX_DEMO_DB" : "the demo account set";
  CreateDemoAccountSet(path, label, o.scale);
  Report report;
  std::string error;
  if (!ParseReport(kDemoReport, &report, &error)) throw Failure(kExitEnvironment, "the example report: " + error);
  o.report = "the example report";
  TakeHeader(report, o);
  std::unique_ptr<Database> db = OpenDatabase(path, o);
  // The example report is UTF-8; with --encoding gbk it is shown in GBK.
  const Edge utf8(false);
  CalculatedReport calculated = CalculateReport(o, utf8, std::move(report), db.get());
  std::cout << "Demo account set: " << RedactAddress(path) << " (report date " << kDemoReportDate
            << ", current year " << kDemoCurrentYear << ")\n\n";
  std::string shown = AlignedTable(calculated.table, false);
  if (edge.gbk()) shown = Utf8ToGbk(shown).value_or(shown);
  std::cout << shown << std::flush;
  return ReportFailures(calculated, utf8, "demo");
}
