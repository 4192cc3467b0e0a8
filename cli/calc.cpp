// The program's side of a batch calculation: report context, result object and its data set, and the one
// loop over the formula cells.
#include "cli/calc.h"

#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "boundary/records.h"
#include "cli/family.h"
#include "host/hosttext.h"
#include "host/reportcontext.h"
#include "host/resultobject.h"
#include "platform/texts.h"

namespace {

// The marker of a failure line in the library's trace; the message follows it.
constexpr std::string_view kFailureMarker = txt::kFetchLog;

char* Member(const std::string& text) { return const_cast<char*>(text.c_str()); }

// What a statement gave: its value, or the database's message.
struct Outcome {
  bool ok = false;
  double value = 0;
  std::string error;
};

class CliDataSet final : public TClientDataSet {
 public:
  void VORNIX_STDCALL SetActive(int active) override { active_ = active != 0; }
  void VORNIX_STDCALL SetRemoteServer(TAppClient* server) override { server_ = server; }
  void VORNIX_STDCALL SetProviderName(const char* name) override { provider_ = HostTextView(name); }

  [[nodiscard]] TAppClient* server() const { return server_; }
  [[nodiscard]] const std::string& provider() const { return provider_; }

 private:
  bool active_ = false;
  TAppClient* server_ = nullptr;
  std::string provider_;
};

// A statement as the cache knows it: its length and two independent 64-bit hashes of its bytes (FNV-1a and the
// standard library's). A report of 100,000 cells has as many distinct statements of some 250 bytes each; kept
// whole they would be a third of the program's memory, while two different statements of one length meet in
// both hashes with a chance of about 2^-128 per pair.
struct StatementKey {
  Database* database;
  std::size_t length;
  std::uint64_t fnv;
  std::size_t standard;
  auto operator<=>(const StatementKey&) const = default;
};

StatementKey KeyOf(Database* database, std::string_view statement) {
  std::uint64_t fnv = 14695981039346656037ull;
  for (unsigned char c : statement) fnv = (fnv ^ c) * 1099511628211ull;
  return {database, statement.size(), fnv, std::hash<std::string_view>{}(statement)};
}

// What the statements already run gave, by database and statement.
using OutcomeCache = std::map<StatementKey, Outcome>;

// The result object: IniResult fetches the batch statement through the bound provider, with a cache by
// database and statement text so that a repeated formula does not run again.
class CliResultObject final : public TFuncResultObject {
 public:
  CliResultObject(CliAppClient& client, OutcomeCache* cache) : client_(client), cache_(cache) {
    std::memset(reserved0, 0, sizeof reserved0);
    std::memset(reserved1, 0, sizeof reserved1);
    std::memset(reserved2, 0, sizeof reserved2);
    nCounter = 0;
    bStatus = 0;
    pDataSet = &dataSet_;
  }

  int VORNIX_STDCALL IniResult() override {
    dataSet_.SetActive(1);
    if (dataSet_.server() != &client_ || dataSet_.provider() != txt::kProvider) {
      outcome_ = {false, 0, "the result's data set is not bound to the provider CaPvd"};
      return 0;
    }
    Database* db = client_.batchDatabase();
    if (db == nullptr) {
      outcome_ = {false, 0, "no account-set database"};
      return 0;
    }
    const std::string& statement = client_.batchStatement();
    const StatementKey key = KeyOf(db, statement);
    const Outcome* known = nullptr;
    if (cache_ != nullptr) {
      if (auto it = cache_->find(key); it != cache_->end()) known = &it->second;
    }
    if (known != nullptr) {
      outcome_ = *known;
    } else {
      QueryResult rows;
      std::string error;
      outcome_ = db->QueryFormula(statement, &rows, &error) ? Outcome{true, SumOfFirstColumn(rows), ""}
                                                          : Outcome{false, 0, error};
      if (cache_ != nullptr) cache_->emplace(key, outcome_);
    }
    return outcome_.ok ? 1 : 0;
  }

  [[nodiscard]] const Outcome& outcome() const { return outcome_; }

 private:
  CliAppClient& client_;
  OutcomeCache* cache_;  // null: every statement runs
  CliDataSet dataSet_;
  Outcome outcome_{false, 0, "the result was not initialised"};
};

}  // namespace

double SumOfFirstColumn(const QueryResult& result) {
  double sum = 0;
  for (const Row& row : result.rows) {
    if (!row.empty() && row[0].has_value()) sum += std::strtod(row[0]->c_str(), nullptr);
  }
  return sum;
}

std::string FormatValue(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

ModeAnswer CallMode(EntryPoint entry, TModeRequest request, const std::string& call) {
  std::string buffer(kResultBufferSize, '\0');
  request.pszCall = call.c_str();
  request.pResult = buffer.data();
  const int code = entry(&request);
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return {code, buffer};
}

ModeAnswer StoredForm(Library& library, std::string_view family, const TModeRequest& request,
                      std::string_view typed, const std::string& call) {
  const std::string id = FormulaIdentifier(typed);
  if (!id.empty() && id.back() == '_') return {0, call};
  return CallMode(library.Require(family, "StorageMode"), request, call);
}

namespace {

// The report context of a calculation; its texts live in `context` and `settings` (and `empty`) throughout.
TReportContext ReportContextOf(const HostContext& context, const ReportSettings& settings, const std::string& empty) {
  TReportContext report{};
  report.nUnitKind = settings.unitKind;
  report.pszReportDate = Member(context.reportDate);
  report.pszReportAux = Member(empty);
  report.pszDateKind = Member(context.dateKind);
  report.pszDefUnitCode = Member(context.defaultUnit);
  report.pszUnitName = Member(settings.reportUnitName);
  report.pszDeptCode = Member(settings.department);
  report.pszKind12Name = Member(settings.namedUnit);
  report.pszCategoryCode = Member(settings.categoryCode);
  report.pszCategoryName = Member(settings.categoryName);
  report.pszAmountUnitCode = Member(settings.amountUnitCode);
  report.pszAmountUnitName = Member(settings.amountUnitName);
  return report;
}

// A stored formula through its family's F_Calculate: the statement, the trace and the value or the failure go
// to `cell`.
void CalculateStored(Library& library, const std::string& family, CliAppClient& client, TReportContext& report,
                     OutcomeCache* cache, FormulaCell& cell) {
  CliResultObject result(client, cache);
  TCalcRequest r{};
  r.pClient = &client;
  r.pszFormula = cell.storage.c_str();
  r.pReport = &report;
  r.pResult = &result;
  r.pszFurther = "";
  library.Require(family, "Calculate")(&r);
  cell.statement = client.batchStatement();
  cell.trace = std::string(HostTextView(client.pszTrace));
  // SQL mode's own failure (a connection refused, say) reaches the host only through the trace.
  if (const std::size_t at = cell.trace.find(kFailureMarker); at != std::string::npos) {
    cell.error = cell.trace.substr(at + kFailureMarker.size());
  } else if (!result.outcome().ok || result.bStatus == 0) {
    cell.error = result.outcome().error;
  } else {
    cell.ok = true;
    cell.value = result.outcome().value;
  }
}

}  // namespace

void CalculateFormulas(Library& library, CliAppClient& client, const HostContext& context,
                       const ReportSettings& settings, std::vector<FormulaCell>& cells, bool reuse, bool keepTexts,
                       const std::function<void(std::size_t, std::size_t)>& progress) {
  const std::string empty;
  TReportContext report = ReportContextOf(context, settings, empty);
  TModeRequest storing{};
  storing.pClient = &client;
  storing.pReport = &report;
  OutcomeCache cache;
  std::set<std::string> initialised;
  std::size_t done = 0;
  for (FormulaCell& cell : cells) {
    cell.ok = false;
    const auto family = FamilyOfFormula(cell.formula);
    if (!family) {
      cell.error = "unknown family '" + FormulaIdentifier(cell.formula) +
                   "': a formula calls one of " + FamilyNames();
    } else {
      if (initialised.insert(*family).second) library.Require(*family, "IFInit")(nullptr);
      // The trace shows the formula as it was when storing it fails.
      cell.storage = cell.formula;
      ModeAnswer stored = StoredForm(library, *family, storing, cell.formula, cell.formula);
      if (stored.code != 0) {
        cell.error = std::move(stored.text);
      } else {
        cell.storage = std::move(stored.text);
        CalculateStored(library, *family, client, report, reuse ? &cache : nullptr, cell);
      }
    }
    if (!keepTexts) {
      // Swapped with empty ones, so that their memory goes now, not with the report.
      std::string().swap(cell.formula);
      std::string().swap(cell.storage);
      std::string().swap(cell.statement);
      std::string().swap(cell.trace);
    }
    if (progress) progress(++done, cells.size());
  }
  // One exit ends the shared object of every family.
  if (!initialised.empty()) library.Require(*initialised.begin(), "IFExit")(nullptr);
}
