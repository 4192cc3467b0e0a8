// `vornix calc` of the generated mixed report (tests/support/mixed_report.h) on the indexed demo account set, each
// plan beside the bare cost of the database: the report's distinct statements, in the GBK bytes the library made,
// run one by one over one connection. SQLite at 10,000 and 100,000 cells, PostgreSQL at 10,000 when a server is
// given (VORNIX_PG_URL to read as, VORNIX_PG_OWNER_URL to load the demo account set as), the demo account set at
// --scale 100 and 1000 (made once, kept in ~/.cache/vornix) beside the serial scans of the tables the fused plan
// reads, and reports of 1 and 60 cells beside their direct plan. The figures, each with its goal, follow Google Benchmark's table; scripts/bench.sh reads them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#ifdef VORNIX_BENCH_POSTGRESQL
#include <libpq-fe.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/csv.h"
#include "support/mixed_report.h"

extern char** environ;

namespace {

// Interleaved rounds of each case: a noisy machine slows every measure of a round alike.
constexpr int kRounds = 5;
// The scale of the large account set: ~1.3 million material-document rows. Its direct plan alone takes about
// a hundred seconds (a statement over every material reads a good part of the table), so that case runs one
// round to keep the benchmark within minutes.
constexpr int kLargeScale = 100;
constexpr int kLargeRounds = 1;
// The largest: ~13 million material-document rows, its fused plan alone, one round.
constexpr int kHugeScale = 1000;

std::string Grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Since(const struct timespec& start) {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A scratch folder for the run's account sets, reports and outputs, removed at the end.
class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/vornix-calc-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    dir_ = pattern;
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  [[nodiscard]] std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

struct ProgramRun {
  int exitCode = -1;
  double seconds = 0;
  long peakKB = 0;  // the child's maximum resident size
};

// Runs the built vornix with `args`, its standard output to /dev/null and its standard error to `errors`.
ProgramRun SpawnAndWait(std::vector<std::string> args, const std::string& errors) {
  args.insert(args.begin(), VORNIX_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProgramRun run;
  struct timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = Since(start);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.peakKB = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The programs are started by a small process of their own, forked before the benchmark holds anything: a
// child's maximum resident size counts the image it was started from (Linux keeps the larger of the two across
// exec), and this process holds the statements of a 100,000-cell report.
class Spawner {
 public:
  static Spawner& Get() {
    static Spawner spawner;
    return spawner;
  }
  // Forks the spawner; at the start of main.
  void Start() {
    int requests[2], answers[2];
    if (pipe(requests) != 0 || pipe(answers) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(requests[1]);
      close(answers[0]);
      Serve(requests[0], answers[1]);
      _exit(0);
    }
    close(requests[0]);
    close(answers[1]);
    if (pid > 0) {
      out_ = requests[1];
      in_ = answers[0];
    }
  }

  ProgramRun Run(const std::vector<std::string>& args, const std::string& errors) {
    if (out_ < 0) return SpawnAndWait(args, errors);  // no spawner: the figure may count this process too
    std::vector<std::string> message = args;
    message.push_back(errors);
    std::string bytes;
    for (const std::string& m : message) bytes += std::to_string(m.size()) + ":" + m;
    bytes = std::to_string(bytes.size()) + "\n" + bytes;
    ProgramRun run;
    if (!WriteAll(out_, bytes) || !ReadAll(in_, &run, sizeof run)) run.exitCode = -1;
    return run;
  }

 private:
  static bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = write(fd, data.data(), data.size());
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  static bool ReadAll(int fd, void* into, std::size_t size) {
    auto* p = static_cast<char*>(into);
    while (size > 0) {
      const ssize_t n = read(fd, p, size);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // One request: "LENGTH\n" then each text as "SIZE:TEXT", the last one the errors file.
  static void Serve(int in, int out) {
    for (;;) {
      std::string header;
      char c = 0;
      while (ReadAll(in, &c, 1) && c != '\n') header += c;
      if (c != '\n') return;
      std::string body(std::stoul(header), '\0');
      if (!ReadAll(in, body.data(), body.size())) return;
      std::vector<std::string> texts;
      for (std::size_t at = 0; at < body.size();) {
        const std::size_t colon = body.find(':', at);
        const std::size_t size = std::stoul(body.substr(at, colon - at));
        texts.push_back(body.substr(colon + 1, size));
        at = colon + 1 + size;
      }
      const std::string errors = texts.back();
      texts.pop_back();
      const ProgramRun run = SpawnAndWait(texts, errors);
      if (!WriteAll(out, std::string_view(reinterpret_cast<const char*>(&run), sizeof run))) return;
    }
  }

  int out_ = -1, in_ = -1;
};

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& errors) {
  return Spawner::Get().Run(args, errors);
}

// Runs vornix and throws, with the first line it wrote to standard error, unless it succeeded.
ProgramRun RunOrThrow(const std::vector<std::string>& args, const Workspace& ws) {
  const std::string errors = ws.Path("stderr.txt");
  const ProgramRun run = RunProgram(args, errors);
  if (run.exitCode == 0) return run;
  std::string what = "vornix";
  for (const std::string& a : args) what += " " + a;
  const std::string text = ReadFile(errors);
  throw std::runtime_error(what + ": exit " + std::to_string(run.exitCode) + ": " + text.substr(0, text.find('\n')));
}

// The statements of a calculation as its trace file holds them: with --encoding gbk the trace carries the
// library's bytes unconverted, so the bare loops run exactly what the library made.
struct Statements {
  std::size_t all = 0;
  std::vector<std::string> distinct;  // in the order the report first needs them
};

Statements ReadStatements(const std::string& trace) {
  static constexpr std::string_view kStart = "\n  statement: ", kEnd = "\n  trace:     ";
  const std::string text = "\n" + ReadFile(trace);
  Statements s;
  std::unordered_set<std::string_view> seen;
  for (std::size_t at = text.find(kStart); at != std::string::npos; at = text.find(kStart, at)) {
    at += kStart.size();
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string::npos) throw std::runtime_error("a statement without its trace in " + trace);
    const std::string_view statement(text.data() + at, end - at);
    at = end;
    if (statement.empty()) continue;
    ++s.all;
    if (seen.insert(statement).second) s.distinct.emplace_back(statement);
  }
  if (s.distinct.empty()) throw std::runtime_error("no statement in " + trace);
  return s;
}

// The database's own work over one connection: each distinct statement prepared, stepped to its end and
// finalized, its first column summed as calc sums it. A statement that fails stops the run: a cheaper failure
// would flatter the loop.
double BareSqlite(const std::string& db, const std::vector<std::string>& statements) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    throw std::runtime_error("cannot open " + db);
  }
  double sum = 0;
  for (const std::string& sql : statements) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) sum += sqlite3_column_double(stmt, 0);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(handle);
      sqlite3_close(handle);
      throw std::runtime_error("the bare loop: " + message + ": " + sql);
    }
  }
  sqlite3_close(handle);
  return sum;
}

// The same on PostgreSQL: one connection, its client encoding GBK as calc's, each statement sent with PQexec.
double BarePostgres([[maybe_unused]] const std::string& url,
                    [[maybe_unused]] const std::vector<std::string>& statements) {
#ifdef VORNIX_BENCH_POSTGRESQL
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK || PQsetClientEncoding(conn, "GBK") != 0) {
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("the bare loop cannot connect: " + message);
  }
  double sum = 0;
  for (const std::string& sql : statements) {
    PGresult* result = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
    for (int row = 0; ok && row < PQntuples(result); ++row) sum += std::strtod(PQgetvalue(result, row, 0), nullptr);
    PQclear(result);
    if (!ok) {
      const std::string message = PQerrorMessage(conn);
      PQfinish(conn);
      throw std::runtime_error("the bare loop: " + message + ": " + sql);
    }
  }
  PQfinish(conn);
  return sum;
#else
  throw std::runtime_error("calc_bench was built without libpq");
#endif
}

// The floor a case's plans are measured against: none, the report's distinct statements one by one (SQLite,
// PostgreSQL), or one serial scan of each table the fused plan reads, of the columns its statements read.
enum class Bare { kNone, kSqlite, kPostgres, kScans };

// One measured case: an account set, a report, the bare loop (if any) and the plans, run in interleaved rounds.
struct Case {
  Case(std::string name_, std::string db_, std::string report_, Bare bare_, std::vector<std::string> plans_,
       int rounds_ = kRounds)
      : name(std::move(name_)),
        db(std::move(db_)),
        report(std::move(report_)),
        bare(bare_),
        plans(std::move(plans_)),
        rounds(rounds_) {}

  std::string name;  // "SQLite, 10,000 cells"
  std::string db;    // an SQLite file or a postgresql:// address
  std::string report;
  Bare bare;
  std::vector<std::string> plans;
  int rounds;
  Statements statements;
  // Measured: seconds per round of "bare" and of each plan, each plan's time over the round's bare loop, and
  // each plan's largest resident size.
  std::map<std::string, std::vector<double>> seconds, ratios;
  std::map<std::string, long> peakKB;
  std::string error;
};

bool IsWorkbook(const std::string& path) { return path.size() > 5 && path.substr(path.size() - 5) == ".xlsx"; }

std::vector<std::string> CalcArgs(const Case& c, const std::string& plan, const Workspace& ws) {
  const std::string out = ws.Path("out-" + plan + (IsWorkbook(c.report) ? ".xlsx" : ".csv"));
  return {"calc", "--db", c.db, c.report, "--out", out, "--plan", plan};
}

// The statements a case's report needs, from one traced calculation: the trace holds each cell's statement as
// the library made it, whichever plan answered it.
Statements TraceStatements(const Case& c, const Workspace& ws) {
  const std::string trace = ws.Path("trace.txt");
  RunOrThrow({"--encoding", "gbk", "calc", "--db", c.db, c.report, "--out", ws.Path("out-traced.csv"), "--trace",
              trace},
             ws);
  Statements s = ReadStatements(trace);
  std::filesystem::remove(trace);
  return s;
}

void RunRounds(benchmark::State& state, Case& c, const Workspace& ws) {
  for (auto _ : state) {
    try {
      double bare = 0;
      if (c.bare != Bare::kNone) {
        struct timespec start {};
        clock_gettime(CLOCK_MONOTONIC, &start);
        benchmark::DoNotOptimize(c.bare == Bare::kPostgres ? BarePostgres(c.db, c.statements.distinct)
                                                           : BareSqlite(c.db, c.statements.distinct));
        bare = Since(start);
        c.seconds["bare"].push_back(bare);
      }
      double round = 0;
      for (const std::string& plan : c.plans) {
        const ProgramRun run = RunOrThrow(CalcArgs(c, plan, ws), ws);
        c.seconds[plan].push_back(run.seconds);
        if (bare > 0) c.ratios[plan].push_back(run.seconds / bare);
        c.peakKB[plan] = std::max(c.peakKB[plan], run.peakKB);
        round += run.seconds;
      }
      state.SetIterationTime(round);
    } catch (const std::exception& e) {
      c.error = e.what();
      state.SkipWithError(c.error.c_str());
      break;
    }
  }
  if (c.bare != Bare::kNone) state.counters["distinct"] = double(c.statements.distinct.size());
  for (const auto& [measure, times] : c.seconds) state.counters[measure + "_ms"] = Median(times) * 1e3;
  for (const auto& [plan, ratios] : c.ratios) state.counters[plan + "/bare"] = Median(ratios);
}

// The serial scans of the tables a fused calculation read: each pass the trace names ("select COLUMNS from
// TABLE YEB") as one query that reads the same columns and keeps nothing, one table after the other.
Statements TraceScans(const Case& c, const Workspace& ws) {
  const std::string trace = ws.Path("scans.txt");
  RunOrThrow({"calc", "--db", c.db, c.report, "--out", ws.Path("out-scans.csv"), "--trace", trace}, ws);
  const std::string text = ReadFile(trace);
  std::filesystem::remove(trace);
  static constexpr std::string_view kQuery = ":\n  select ";
  Statements s;
  for (std::size_t at = text.find(kQuery); at != std::string::npos; at = text.find(kQuery, at)) {
    at += kQuery.size();
    const std::string query = text.substr(at, text.find('\n', at) - at);
    const std::size_t from = query.rfind(" from ");
    if (query.rfind("* from (", 0) == 0 || from == std::string::npos) continue;  // a query in the database
    std::string scan = "select count(*)";
    for (std::size_t c0 = 0; c0 < from;) {
      // The columns, split at the commas outside brackets ("substr(YEB.BLDAT,5,2)").
      std::size_t c1 = c0;
      for (int depth = 0; c1 < from && (depth > 0 || query[c1] != ','); ++c1) depth += query[c1] == '(' ? 1 : query[c1] == ')' ? -1 : 0;
      scan += ", max(" + query.substr(c0, c1 - c0) + ")";
      c0 = c1 + 1;
      while (c0 < from && query[c0] == ' ') ++c0;
    }
    s.distinct.push_back(scan + query.substr(from));
    ++s.all;
  }
  if (s.distinct.empty()) throw std::runtime_error("no pass in the trace of " + c.report);
  return s;
}

std::string WriteReport(const Workspace& ws, std::size_t cells) {
  mixed::Options options;
  options.cells = cells;
  const std::string path = ws.Path("report-" + std::to_string(cells) + ".csv");
  std::ofstream(path, std::ios::binary) << mixed::Report(options);
  return path;
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return out;
}

// The CSV report `csv` as the one sheet of a workbook, as a spreadsheet saves it: each "=" cell a formula, each
// other cell a text or a number.
std::string WriteWorkbook(const std::string& csv) {
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/"
                      "spreadsheetml/2006/main\"><sheetData>";
  const auto rows = ParseCsv(ReadFile(csv));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& text = rows[r][c];
      std::string name;
      for (std::size_t n = c + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), char('A' + (n - 1) % 26));
      name += std::to_string(r + 1);
      char* end = nullptr;
      std::strtod(text.c_str(), &end);
      if (text.empty()) continue;
      if (text[0] == '=') {
        sheet += "<c r=\"" + name + "\"><f>" + XmlEscaped(text.substr(1)) + "</f></c>";
      } else if (*end == '\0') {
        sheet += "<c r=\"" + name + "\"><v>" + text + "</v></c>";
      } else {
        sheet += "<c r=\"" + name + "\" t=\"inlineStr\"><is><t>" + XmlEscaped(text) + "</t></is></c>";
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  const std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"" + ct + "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
           ct + "worksheet+xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?>\n<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<?xml version=\"1.0\"?>\n<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"report\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                              "<calcPr calcId=\"191029\"/></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?>\n<Relationships xmlns=\"" + pkg +
                                         "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                         "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  const std::string path = csv.substr(0, csv.size() - 4) + ".xlsx";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot make " + path);
  for (const auto& [name, bytes] : members) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      throw std::runtime_error(path + ": " + zip_strerror(archive));
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error(path + ": " + zip_strerror(archive));
  return path;
}

// The demo account set as SQLite file `db`, at `scale`; it must carry the (MANDT, MATNR) index on every
// material table, as a real one does, or the bare loop would measure full scans.
void MakeSqliteAccountSet(const std::string& db, int scale, const Workspace& ws) {
  RunOrThrow({"demo", "--db", db, "--scale", std::to_string(scale)}, ws);
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "select count(*) from sqlite_master t where t.type = 'table' and (t.name like 'MMYE%' or t.name like "
      "'MMFL%' or t.name in ('PSMMPZ', 'PSMMCBPZ')) and not exists (select 1 from sqlite_master i where i.type = "
      "'index' and i.tbl_name = t.name)";
  const bool indexed = sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK &&
                       sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 0;
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  if (!indexed) throw std::runtime_error(db + ": a material table without an index");
}

long long CountRows(const std::string& db, const char* table) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("select count(*) from ") + table;
  long long n = -1;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return n;
}

// The cases of a run, over account sets and reports made once.
struct Cases {
  Case sqlite10k, sqlite100k, workbook100k, scaled, postgres10k;
  std::string postgresSkipped;  // why the PostgreSQL case does not run, or empty
  // The fused plan beside the serial scans of the tables it reads (at --scale 100 and 1000), and small reports
  // beside their direct plan: "scans 100", "scans 1000", "1 cell", "60 cells", "1 cell 100", "60 cells 100".
  std::map<std::string, Case> more;

  [[nodiscard]] std::vector<Case*> Running() {
    std::vector<Case*> running = {&sqlite10k, &sqlite100k, &workbook100k, &scaled};
    if (postgresSkipped.empty()) running.push_back(&postgres10k);
    for (auto& [key, c] : more) running.push_back(&c);
    return running;
  }
};

// The demo account set at `scale`, made once and kept outside the tree ($VORNIX_BENCH_CACHE, else
// ~/.cache/vornix): --scale 1000 takes a quarter of an hour to make and some 2.5 GB.
std::string CachedAccountSet(int scale, const Workspace& ws) {
  std::string dir = Env("VORNIX_BENCH_CACHE");
  if (dir.empty()) dir = Env("HOME") + "/.cache/vornix";
  std::filesystem::create_directories(dir);
  const std::string db = dir + "/bench-demo-" + std::to_string(scale) + ".db";
  if (!std::filesystem::exists(db)) {
    const std::string made = db + ".part";
    MakeSqliteAccountSet(made, scale, ws);
    std::filesystem::rename(made, db);
  }
  return db;
}

Cases MakeCases(const Workspace& ws) {
  const std::string small = ws.Path("demo.db"), large = CachedAccountSet(kLargeScale, ws);
  MakeSqliteAccountSet(small, 1, ws);
  const std::string huge = CachedAccountSet(kHugeScale, ws);
  const std::string report10k = WriteReport(ws, 10000), report100k = WriteReport(ws, 100000);
  const std::string scaled = "--scale " + std::to_string(kLargeScale) + " (" +
                             Grouped(static_cast<std::size_t>(CountRows(large, "PSMMPZ"))) +
                             " material-document rows), 10,000 cells";
  const std::string pgReader = Env("VORNIX_PG_URL"), pgOwner = Env("VORNIX_PG_OWNER_URL");
  Cases cases{{"SQLite, 10,000 cells", small, report10k, Bare::kSqlite, {"fused", "direct"}},
              {"SQLite, 100,000 cells", small, report100k, Bare::kSqlite, {"fused"}},
              {"SQLite, 100,000 cells, workbook", small, WriteWorkbook(report100k), Bare::kNone, {"fused"}},
              {scaled, large, report10k, Bare::kNone, {"fused", "direct"}, kLargeRounds},
              {"PostgreSQL, 10,000 cells", pgReader, report10k, Bare::kPostgres, {"fused"}},
              {},
              {}};
  const std::string report1 = WriteReport(ws, 1), report60 = WriteReport(ws, 60);
  const auto add = [&cases](const std::string& key, Case c) { cases.more.emplace(key, std::move(c)); };
  add("scans 100", {"SQLite, --scale 100, 10,000 cells", large, report10k, Bare::kScans, {"fused"}});
  add("scans 1000", {"SQLite, --scale 1000, 10,000 cells", huge, report10k, Bare::kScans, {"fused"}, 1});
  add("1 cell", {"SQLite, 1 cell", small, report1, Bare::kNone, {"fused", "direct"}});
  add("60 cells", {"SQLite, 60 cells", small, report60, Bare::kNone, {"fused", "direct"}});
  add("1 cell 100", {"SQLite, --scale 100, 1 cell", large, report1, Bare::kNone, {"fused", "direct"}});
  add("60 cells 100", {"SQLite, --scale 100, 60 cells", large, report60, Bare::kNone, {"fused", "direct"}});
#ifndef VORNIX_BENCH_POSTGRESQL
  cases.postgresSkipped = "built without libpq";
#endif
  if (cases.postgresSkipped.empty() && (pgReader.empty() || pgOwner.empty())) {
    cases.postgresSkipped = "no PostgreSQL server given in VORNIX_PG_URL and VORNIX_PG_OWNER_URL";
  }
  // The reader calculates, as an operator connects the report engine; the owner loads the account set.
  if (cases.postgresSkipped.empty()) RunOrThrow({"demo", "--db", pgOwner}, ws);
  return cases;
}

std::string Runs(int rounds) { return rounds == 1 ? "1 run" : "median of " + std::to_string(rounds) + " runs"; }

// The figures, one line each: "calc NAME: MEASURED (DETAIL; goal at most G)", "calc NAME: MEASURED (DETAIL;
// reported)" or "calc NAME: skipped (WHY; goal at most G)". scripts/bench.sh reads these lines. The figures of a
// case that --benchmark_filter left out are left out too.
void PrintRatio(const Case& c, const std::string& plan, const char* loop, double goal) {
  if (c.ratios.count(plan) == 0) return;
  std::printf("calc %s / %s, %s: %.3f (%s %.1f ms, bare %.1f ms; goal at most %g)\n", plan.c_str(), loop,
              c.name.c_str(), Median(c.ratios.at(plan)), plan.c_str(), Median(c.seconds.at(plan)) * 1e3,
              Median(c.seconds.at("bare")) * 1e3, goal);
}

void PrintFigures(const Cases& cases) {
  std::printf("\nvornix calc of the mixed report on the indexed demo account set: medians of %d interleaved rounds "
              "(at --scale %d: %d)\n",
              kRounds, kLargeScale, cases.scaled.rounds);
  for (const Case* c : {&cases.sqlite10k, &cases.sqlite100k, &cases.postgres10k}) {
    if (c->statements.all == 0) continue;
    std::printf("%s: %s formula statements, %s distinct\n", c->name.c_str(), Grouped(c->statements.all).c_str(),
                Grouped(c->statements.distinct.size()).c_str());
  }
  PrintRatio(cases.sqlite10k, "fused", "bare loop", 0.2);
  PrintRatio(cases.sqlite100k, "fused", "bare loop", 0.1);
  PrintRatio(cases.sqlite10k, "direct", "bare loop", 1.2);
  if (cases.postgresSkipped.empty()) {
    PrintRatio(cases.postgres10k, "fused", "bare libpq loop", 0.2);
  } else {
    std::printf("calc fused / bare libpq loop, %s: skipped (%s; goal at most 0.2)\n", cases.postgres10k.name.c_str(),
                cases.postgresSkipped.c_str());
  }
  if (cases.sqlite100k.peakKB.count("fused") != 0) {
    std::printf("calc peak memory, fused, %s: %ld KB (max RSS of %d runs; goal at most 60000)\n",
                cases.sqlite100k.name.c_str(), cases.sqlite100k.peakKB.at("fused"), cases.sqlite100k.rounds);
  }
  // The same report as a workbook beside its CSV: reading the sheet and writing the filled copy on top.
  const Case& book = cases.workbook100k;
  if (book.seconds.count("fused") != 0 && cases.sqlite100k.seconds.count("fused") != 0) {
    const double csv = Median(cases.sqlite100k.seconds.at("fused")), xlsx = Median(book.seconds.at("fused"));
    std::printf("calc workbook / CSV, SQLite, 100,000 cells: %.3f (workbook %.1f ms, CSV %.1f ms; goal at most 1.5)\n",
                xlsx / csv, xlsx * 1e3, csv * 1e3);
    std::printf("calc peak memory, workbook, SQLite, 100,000 cells: %ld KB (max RSS of %d runs; goal at most 65536)\n",
                book.peakKB.at("fused"), book.rounds);
  }
  for (const char* key : {"scans 100", "scans 1000"}) {
    const Case& c = cases.more.at(key);
    if (c.ratios.count("fused") == 0) continue;
    std::printf("calc fused / serial scans, %s: %.3f (fused %.1f ms, scans %.1f ms, %s; goal at most 1)\n",
                c.name.c_str(), Median(c.ratios.at("fused")), Median(c.seconds.at("fused")) * 1e3,
                Median(c.seconds.at("bare")) * 1e3, Runs(c.rounds).c_str());
  }
  if (cases.more.at("scans 1000").peakKB.count("fused") != 0) {
    std::printf("calc peak memory, fused, SQLite, --scale 1000, 10,000 cells: %ld KB (max RSS; goal at most 262144)\n",
                cases.more.at("scans 1000").peakKB.at("fused"));
  }
  // Any report within a tenth of its direct plan: the planner runs a table's few statements directly.
  std::vector<const Case*> small = {&cases.more.at("1 cell"), &cases.more.at("60 cells"), &cases.sqlite10k,
                                    &cases.more.at("1 cell 100"), &cases.more.at("60 cells 100"), &cases.scaled};
  for (const Case* c : small) {
    if (c->seconds.count("fused") == 0 || c->seconds.count("direct") == 0) continue;
    const double fused = Median(c->seconds.at("fused")), direct = Median(c->seconds.at("direct"));
    std::printf("calc fused / direct, %s: %.3f (fused %.1f ms, direct %.1f ms; goal at most 1.1)\n", c->name.c_str(),
                fused / direct, fused * 1e3, direct * 1e3);
  }
  for (const std::string& plan : cases.scaled.plans) {
    if (cases.scaled.seconds.count(plan) == 0) continue;
    std::printf("calc time, %s, %s: %.1f ms (%s; reported)\n", plan.c_str(), cases.scaled.name.c_str(),
                Median(cases.scaled.seconds.at(plan)) * 1e3, Runs(cases.scaled.rounds).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Spawner::Get().Start();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    Workspace ws;
    Cases cases = MakeCases(ws);
    for (Case* c : cases.Running()) {
      if (c->bare == Bare::kScans) {
        c->statements = TraceScans(*c, ws);
      } else if (c->bare != Bare::kNone) {
        c->statements = TraceStatements(*c, ws);
      }
      benchmark::RegisterBenchmark(("calc/" + c->name).c_str(),
                                   [c, &ws](benchmark::State& state) { RunRounds(state, *c, ws); })
          ->Iterations(c->rounds)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Case* c : cases.Running()) {
      if (!c->error.empty()) throw std::runtime_error(c->name + ": " + c->error);
    }
    PrintFigures(cases);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "calc_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
