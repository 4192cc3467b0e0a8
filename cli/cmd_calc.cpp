// calc: every formula cell of a report file calculated on the account set; the table to standard output or a
// file, the trace of every formula cell to another.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command.h"
#include "cli/files.h"
#include "report/encoding.h"
#include "report/xlsx.h"

namespace {

std::string ReadReportFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const auto cannotRead = [&path] { return Failure(kExitUsage, "cannot read the report file '" + path + "'"); };
  if (!in || std::filesystem::is_directory(path)) throw cannotRead();
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw cannotRead();
  return text;
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A report file's text in the encoding of the run's other texts (the terminal's, or GBK with --encoding gbk).
struct ReportText {
  std::string text;
  bool byteOrderMark = false;  // the file began with UTF-8's
};

// Spreadsheets save CSV as UTF-8 with a byte-order mark ("CSV UTF-8") or in the desktop's code page (GBK on a
// Chinese one): the mark is dropped, and the file's encoding, given or found, is turned into the run's.
ReportText InTheEdgesEncoding(std::string text, const Options& o, const Edge& edge) {
  ReportText out;
  if (text.rfind(kUtf8ByteOrderMark, 0) == 0) {
    text.erase(0, kUtf8ByteOrderMark.size());
    out.byteOrderMark = true;
  }
  std::string encoding = o.inputEncoding == "utf8" ? "utf-8" : o.inputEncoding;
  const bool found = encoding == "auto";
  if (found) {
    encoding = out.byteOrderMark || !FirstInvalidUtf8(text) ? "utf-8" : "gbk";
    // Said when the file is read otherwise than the run's own texts, and it matters (it is not all ASCII).
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && (encoding == "gbk") != edge.gbk()) {
      std::cerr << "vornix calc: " << o.report
                << (encoding == "gbk" ? " is not UTF-8: read as GBK" : " is UTF-8: read as UTF-8")
                << " (--input-encoding utf-8|gbk to say which it is)\n";
    }
  }
  if (encoding == "gbk" && !edge.gbk()) {
    bool replaced = false;
    out.text = GbkToUtf8(text, &replaced);
    if (replaced) {
      throw Failure(kExitUsage, o.report + (found ? " is not GBK either" : " is not GBK") +
                                    ": give its encoding with --input-encoding");
    }
  } else if (encoding == "utf-8" && edge.gbk()) {
    out.text = GbkOfUtf8(text, o.report);
  } else {
    out.text = std::move(text);
  }
  return out;
}

// A call's texts: the storage form that went to F_Calculate, its statement, trace and plan.
std::string CallTexts(const FormulaCell& call, const Edge& edge) {
  const CellTexts none;  // a cell that kept no texts
  const CellTexts& texts = call.texts ? *call.texts : none;
  std::string text = "  storage:   " + edge.Out(texts.storage) + "\n";
  text += "  statement: " + edge.Out(texts.statement) + "\n";
  text += "  trace:     " + edge.Out(texts.trace) + "\n";
  if (!texts.plan.empty()) text += "  plan:      " + texts.plan + "\n";
  return text;
}

// A cell of the trace: a lone call with its texts; an expression with each of its calls' texts and outcome.
std::string CellTrace(const std::string& name, const FormulaCell& cell, const std::vector<FormulaCell>& calls,
                      const Edge& edge) {
  std::string text = name + "\n  formula:   =" + edge.Out(cell.formula) + "\n";
  if (!cell.expression) {
    text += CallTexts(cell, edge);
  } else {
    for (std::uint32_t k = 0; k < cell.callCount; ++k) {
      const FormulaCell& call = calls[cell.firstCall + k];
      text += "  call:      " + edge.Out(call.formula) + "\n" + CallTexts(call, edge);
      text += call.ok ? "  call gave: " + FormatValue(call.value) + "\n" : "  call failed: " + edge.Out(call.error) + "\n";
    }
  }
  text += cell.ok ? "  value:     " + edge.Out(ShownValue(cell)) + "\n" : "  error:     " + edge.Out(cell.error) + "\n";
  return text;
}

std::string TraceText(const CalculatedReport& calculated, const Edge& edge) {
  std::string text;
  auto warning = calculated.warnings.begin();
  for (std::size_t k = 0; k < calculated.cells.size(); ++k) {
    const FormulaCell& cell = calculated.cells[k];
    text += CellTrace(CellName(cell.sheet ? *cell.sheet : "", cell.row, cell.column), cell, calculated.calls, edge);
    for (; warning != calculated.warnings.end() && warning->first == k; ++warning) {
      text += "  warning:   " + edge.Out(warning->second) + "\n";
    }
  }
  for (std::size_t n = 0; n < calculated.names.size(); ++n) {
    text += CellTrace("name " + edge.Out(calculated.names[n].name), calculated.nameCells[n], calculated.calls, edge);
  }
  for (std::size_t q = 0; q < calculated.fusedQueries.size(); ++q) {
    text += "fused query " + std::to_string(q + 1) + ":\n  " + edge.Out(calculated.fusedQueries[q]) + "\n";
  }
  return text;
}

// A workbook report: its formula cells of our families calculated, and a copy of the workbook with their values
// written to --out, which must name a workbook (a table of the cells alone would lose the rest of the workbook).
int RunWorkbookCalc(Options& o, const Edge& edge, std::string content) {
  if (o.out.empty() || !IsWorkbookName(o.out)) {
    throw Failure(kExitUsage, o.report + " is a workbook: give --out FILE.xlsx for the calculated copy" +
                                  (o.out.empty() ? "" : " ('" + o.out + "' is no .xlsx or .xlsm file)"));
  }
  Workbook book(std::move(content), o.report);
  TakeHeader(book.Header(edge), o);
  std::unique_ptr<Database> db = OpenDatabaseOrDemo(o.db, o);
  CalculatedReport calculated;
  calculated.cells = book.TakeFormulaCells(edge);
  calculated.names = book.Names();
  calculated.warnings = book.Warnings();
  calculated.strict = o.strict;
  CalculateCells(o, edge, db.get(), calculated, book.Values());
  if (!o.traceFile.empty()) WriteTextAside(o.traceFile, "--trace", TraceText(calculated, edge));
  WriteAside(o.out, "--out", [&](const std::string& aside, std::string* why) {
    return book.WriteFilled(aside, calculated, why);
  });
  return ReportFailures(calculated, edge, "calc");
}

// One report of a run of several, with everything it holds until the run's outputs are written.
struct ManyJob {
  std::string out;                 // its output in --out-dir
  std::unique_ptr<Workbook> book;  // a workbook report; else a CSV one
  bool byteOrderMark = false;      // of a CSV report's file
  CalculatedReport calculated;
  std::unique_ptr<ReportValues> values;  // a CSV report's other cells
};

// "april-report.xlsx" with unit "0101" in "out" gives "out/april-report-0101.xlsx".
std::string OutputIn(const std::string& dir, const std::string& report, const std::string& unit) {
  const std::filesystem::path path(report);
  std::string name = path.stem().string();
  if (!unit.empty()) name += "-" + unit;
  return (std::filesystem::path(dir) / (name + path.extension().string())).string();
}

// What a run of several reports, or of one for several units, must be given.
void CheckMany(const Options& o) {
  if (o.outDir.empty()) {
    throw Failure(kExitUsage, o.reports.size() > 1 ? "several reports need --out-dir DIR for their outputs"
                                                   : "--units needs --out-dir DIR for the reports' outputs");
  }
  if (!o.out.empty()) throw Failure(kExitUsage, "--out names one output: with --out-dir each report has its own");
  if (!o.traceFile.empty()) throw Failure(kExitUsage, "--trace takes one report: run the one to trace on its own");
  if (!std::filesystem::is_directory(o.outDir)) {
    throw Failure(kExitUsage, "--out-dir '" + o.outDir + "' is no directory");
  }
  for (const std::string& unit : o.units) {
    if (unit.empty()) throw Failure(kExitUsage, "--units holds an empty unit code");
  }
}

// Reads and sets up one job: the report with its header lines, and the unit (which wins over its header).
ManyJob SetUpJob(const Edge& edge, const std::string& report, const std::string& unit, Options& o) {
  ManyJob job;
  o.report = report;
  std::string content = ReadReportFile(report);
  if (LooksLikeWorkbook(report, content)) {
    job.book = std::make_unique<Workbook>(std::move(content), report);
    TakeHeader(job.book->Header(edge), o);
    job.calculated.cells = job.book->TakeFormulaCells(edge);
    job.calculated.names = job.book->Names();
    job.calculated.warnings = job.book->Warnings();
  } else {
    Report parsed;
    std::string error;
    ReportText input = InTheEdgesEncoding(std::move(content), o, edge);
    if (!ParseReport(input.text, &parsed, &error)) throw Failure(kExitUsage, report + " " + error);
    job.byteOrderMark = input.byteOrderMark && !edge.gbk();
    TakeHeader(parsed, o);
    job.calculated.table = std::move(parsed.cells);
    job.calculated.cells = CsvFormulaCells(job.calculated.table, edge);
  }
  if (!unit.empty()) o.defaultUnit = unit;
  return job;
}

int RunCalcMany(const Options& given, const Edge& edge) {
  CheckMany(given);
  const std::vector<std::string> units = given.units.empty() ? std::vector<std::string>{""} : given.units;
  std::vector<ManyJob> jobs;
  std::vector<ReportJob> batch;
  std::vector<NamedPath> outputs, inputs = {{"the account set", DatabaseOrDemo(given.db)}};
  for (const std::string& report : given.reports) inputs.push_back({"the report", report});
  for (const std::string& report : given.reports) {
    for (const std::string& unit : units) outputs.push_back({"--out-dir", OutputIn(given.outDir, report, unit)});
  }
  // Before anything is calculated: no output may replace what the run reads, nor another output.
  CheckOutputs(outputs, inputs);
  jobs.reserve(outputs.size());
  for (const std::string& report : given.reports) {
    for (const std::string& unit : units) {
      Options o = given;
      jobs.push_back(SetUpJob(edge, report, unit, o));
      ManyJob& job = jobs.back();
      job.out = OutputIn(given.outDir, report, unit);
      if (!job.book) job.values = CsvValues(job.calculated.table, edge);
      batch.push_back({std::move(o), &job.calculated, job.book ? &job.book->Values() : job.values.get()});
    }
  }
  std::unique_ptr<Database> db = OpenDatabaseOrDemo(given.db, given);
  CalculateJobs(edge, db.get(), batch);
  int code = kExitOk;
  for (ManyJob& job : jobs) {
    if (job.book) {
      WriteAside(job.out, "--out-dir", [&](const std::string& aside, std::string* why) {
        return job.book->WriteFilled(aside, job.calculated, why);
      });
    } else {
      for (const FormulaCell& cell : job.calculated.cells) {
        job.calculated.table[cell.row][cell.column] = edge.Out(ShownValue(cell));
      }
      const std::string mark = job.byteOrderMark ? std::string(kUtf8ByteOrderMark) : std::string();
      WriteTextAside(job.out, "--out-dir", mark + CsvText(job.calculated.table));
    }
    code = std::max(code, ReportFailures(job.calculated, edge, "calc " + job.out));
  }
  return code;
}

}  // namespace

int RunCalc(const Options& given) {
  const Edge edge(given.encoding == "gbk");
  if (given.reports.size() > 1 || !given.units.empty() || !given.outDir.empty()) return RunCalcMany(given, edge);
  Options o = given;
  // Before the report is calculated: neither output may replace what the run reads, nor anything but a file.
  CheckOutputs({{"--out", o.out}, {"--trace", o.traceFile}},
               {{"the report", o.report}, {"the account set", DatabaseOrDemo(o.db)}});
  std::string content = ReadReportFile(o.report);
  if (LooksLikeWorkbook(o.report, content)) return RunWorkbookCalc(o, edge, std::move(content));
  if (IsWorkbookName(o.out)) {
    throw Failure(kExitUsage, "--out '" + o.out + "' names a workbook, but " + o.report +
                                  " is a CSV report: its table is written as CSV");
  }
  Report report;
  std::string error;
  // The file's text goes once it is parsed, and the parsed report moves into the calculation.
  ReportText input = InTheEdgesEncoding(std::move(content), o, edge);
  if (!ParseReport(input.text, &report, &error)) throw Failure(kExitUsage, o.report + " " + error);
  std::string().swap(input.text);
  TakeHeader(report, o);
  std::unique_ptr<Database> db = OpenDatabaseOrDemo(o.db, o);
  const CalculatedReport calculated = CalculateReport(o, edge, std::move(report), db.get());
  if (!o.traceFile.empty()) WriteTextAside(o.traceFile, "--trace", TraceText(calculated, edge));
  // A spreadsheet that saved the report with a byte-order mark gets its CSV back with one.
  const std::string mark = input.byteOrderMark && !edge.gbk() ? std::string(kUtf8ByteOrderMark) : std::string();
  if (!o.out.empty()) {
    WriteTextAside(o.out, "--out", mark + CsvText(calculated.table));
  } else {
    const bool table = o.format == "table" || (o.format.empty() && isatty(1) != 0);
    std::cout << (table ? AlignedTable(calculated.table, edge.gbk()) : mark + CsvText(calculated.table)) << std::flush;
  }
  return ReportFailures(calculated, edge, "calc");
}
