// calc: every formula cell of a report file calculated on the account set; the table to standard output or a
// file, the trace of every formula cell to another.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

#include "cli/command.h"

namespace {

std::string ReadReportFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const auto cannotRead = [&path] { return Failure(kExitUsage, "cannot read the report file '" + path + "'"); };
  if (!in || std::filesystem::is_directory(path)) throw cannotRead();
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw cannotRead();
  return text;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Writes `text` to `path` through a file beside it, renamed at the end, so that a reader never sees half a file.
// A device or a pipe (/dev/stdout, /dev/null) is written as it is: a file renamed over it would replace it. Through
// a symbolic link, the file it names is replaced, and the link stays.
void WriteFileAtomically(const std::string& given, const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(given, ec) && !fs::is_regular_file(given, ec)) {
    if (!WriteText(given, text)) throw Failure(kExitEnvironment, "cannot write '" + given + "'");
    return;
  }
  std::string path = given;
  if (fs::is_symlink(given, ec)) {
    path = fs::canonical(given, ec).string();
    if (ec) throw Failure(kExitEnvironment, "cannot write '" + given + "': " + ec.message());
  }
  std::string error;
  const auto write = [&text](const std::string& aside, std::string*) { return WriteText(aside, text); };
  if (!MakeAside(path, write, &error)) throw Failure(kExitEnvironment, "cannot write '" + given + "'");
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

}  // namespace

int RunCalc(const Options& given) {
  const Edge edge(given.encoding == "gbk");
  Options o = given;
  Report report;
  std::string error;
  // The file's text goes once it is parsed, and the parsed report moves into the calculation.
  if (!ParseReport(ReadReportFile(o.report), &report, &error)) throw Failure(kExitUsage, o.report + " " + error);
  TakeHeader(report, o);
  std::unique_ptr<Database> db = OpenDatabaseOrDemo(o.db, o);
  const CalculatedReport calculated = CalculateReport(o, edge, std::move(report), db.get());
  if (!o.traceFile.empty()) WriteFileAtomically(o.traceFile, TraceText(calculated, edge));
  if (!o.out.empty()) {
    WriteFileAtomically(o.out, CsvText(calculated.table));
  } else {
    const bool table = o.format == "table" || (o.format.empty() && isatty(1) != 0);
    std::cout << (table ? AlignedTable(calculated.table, edge.gbk()) : CsvText(calculated.table)) << std::flush;
  }
  return ReportFailures(calculated, edge, "calc");
}
