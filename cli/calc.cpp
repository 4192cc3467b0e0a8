// The program's side of a batch calculation: report context, result object and its data set, and the one
// loop over the formula cells.
#include "cli/calc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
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

// The result object: IniResult fetches the batch statement through the bound provider, with a cache by
// database and statement text so that a repeated formula does not run again.
class CliResultObject final : public TFuncResultObject {
 public:
  CliResultObject(CliAppClient& client, std::map<std::pair<Database*, std::string>, Outcome>* cache)
      : client_(client), cache_(cache) {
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
    auto key = std::make_pair(db, client_.batchStatement());
    const Outcome* known = nullptr;
    if (cache_ != nullptr) {
      if (auto it = cache_->find(key); it != cache_->end()) known = &it->second;
    }
    if (known != nullptr) {
      outcome_ = *known;
    } else {
      QueryResult rows;
      std::string error;
      outcome_ = db->QueryFormula(key.second, &rows, &error) ? Outcome{true, SumOfFirstColumn(rows), ""}
                                                          : Outcome{false, 0, error};
      if (cache_ != nullptr) cache_->emplace(std::move(key), outcome_);
    }
    return outcome_.ok ? 1 : 0;
  }

  [[nodiscard]] const Outcome& outcome() const { return outcome_; }

 private:
  CliAppClient& client_;
  std::map<std::pair<Database*, std::string>, Outcome>* cache_;  // null: every statement runs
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

void CalculateFormulas(Library& library, CliAppClient& client, const HostContext& context,
                       const ReportSettings& settings, std::vector<FormulaCell>& cells, bool reuse,
                       const std::function<void(std::size_t, std::size_t)>& progress) {
  // The report context: the texts live in `context` and `settings` for the whole calculation.
  TReportContext report{};
  const std::string empty;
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

  const auto entry = [&library](const std::string& family, const char* suffix) {
    EntryPoint e = library.Find(family, suffix);
    if (e == nullptr) throw std::runtime_error(library.error());
    return e;
  };
  std::map<std::pair<Database*, std::string>, Outcome> cache;
  std::set<std::string> initialised;
  std::size_t done = 0;
  for (FormulaCell& cell : cells) {
    cell.ok = false;
    const auto family = FamilyOfFormula(cell.formula);
    if (!family) {
      cell.error = "unknown family '" + FormulaIdentifier(cell.formula) +
                   "': a formula calls one of WLJE WLSL WLPZJE WLPZSL WLCBJE WLCBSL WLFLJE WLFLSL";
    } else {
      if (initialised.insert(*family).second) entry(*family, "IFInit")(nullptr);
      // A formula in user form is stored first, as the report engine stores what the author typed.
      cell.storage = cell.formula;
      const std::string id = FormulaIdentifier(cell.formula);
      bool stored = true;
      if (id.empty() || id.back() != '_') {
        std::string buffer(kResultBufferSize, '\0');
        TModeRequest m{};
        m.pClient = &client;
        m.pszCall = cell.formula.c_str();
        m.pReport = &report;
        m.pResult = buffer.data();
        const int code = entry(*family, "StorageMode")(&m);
        buffer.resize(std::char_traits<char>::length(buffer.c_str()));
        if (code == 0) {
          cell.storage = buffer;
        } else {
          cell.error = buffer;
          stored = false;
        }
      }
      if (stored) {
        CliResultObject result(client, reuse ? &cache : nullptr);
        TCalcRequest r{};
        r.pClient = &client;
        r.pszFormula = cell.storage.c_str();
        r.pReport = &report;
        r.pResult = &result;
        r.pszFurther = "";
        entry(*family, "Calculate")(&r);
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
    }
    if (progress) progress(++done, cells.size());
  }
  // One exit ends the shared object of every family.
  if (!initialised.empty()) entry(*initialised.begin(), "IFExit")(nullptr);
}
