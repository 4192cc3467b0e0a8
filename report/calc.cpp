// The program's side of a batch calculation: report context, result object and its data set, and the one
// loop over the formula cells.
#include "report/calc.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "report/family.h"

namespace {

// The marker of a failure line in the library's trace; the message follows it.
constexpr std::string_view kFailureMarker = VORNIX_TRACE_FAILURE;

char* Member(const std::string& text) { return const_cast<char*>(text.c_str()); }

// The result object's data set: what the library binds it to.
class CliDataSet {
 public:
  CliDataSet() : handle_{{&kOps}, this} {}
  CliDataSet(const CliDataSet&) = delete;
  CliDataSet& operator=(const CliDataSet&) = delete;

  [[nodiscard]] VornixDataSet* host() { return &handle_.self; }
  [[nodiscard]] VornixClient* server() const { return server_; }
  [[nodiscard]] const std::string& provider() const { return provider_; }
  void Activate() { active_ = true; }

 private:
  struct Handle {
    VornixDataSet self;  // first: the library's pointer is a pointer to the handle
    CliDataSet* owner;
  };
  static CliDataSet& Of(VornixDataSet* self) { return *reinterpret_cast<Handle*>(self)->owner; }
  static const VornixDataSetOps kOps;

  Handle handle_;
  bool active_ = false;
  VornixClient* server_ = nullptr;
  std::string provider_;
};

const VornixDataSetOps CliDataSet::kOps = {
    [](VornixDataSet* self, int active) { Of(self).active_ = active != 0; },
    [](VornixDataSet* self, VornixClient* server) { Of(self).server_ = server; },
    [](VornixDataSet* self, const char* name) { Of(self).provider_ = std::string(MemberText(name)); },
};

// The result object: IniResult takes the batch statement through the bound provider. With a plan, the
// statement joins the report's plan and its outcome comes when the plan has run (the library does nothing with
// the result after IniResult); without, it runs now.
class CliResultObject {
 public:
  CliResultObject(CliAppClient& client, ReportPlan* plan) : handle_{}, client_(&client), plan_(plan) {
    handle_.owner = this;
    handle_.self.ops = &kOps;
    handle_.self.pDataSet = dataSet_.host();
  }
  CliResultObject(const CliResultObject&) = delete;
  CliResultObject& operator=(const CliResultObject&) = delete;

  [[nodiscard]] VornixResult* host() { return &handle_.self; }
  [[nodiscard]] bool status() const { return handle_.self.bStatus != 0; }
  [[nodiscard]] const Outcome& outcome() const { return outcome_; }
  // The plan's id of the statement, when it joined the plan.
  [[nodiscard]] std::optional<std::size_t> planned() const { return planned_; }

 private:
  struct Handle {
    VornixResult self;  // first: the library's pointer is a pointer to the handle
    CliResultObject* owner;
  };
  static const VornixResultOps kOps;

  int IniResult() {
    dataSet_.Activate();
    if (dataSet_.server() != client_->host() || dataSet_.provider() != VORNIX_PROVIDER_NAME) {
      outcome_ = {false, 0, "the result's data set is not bound to the provider " VORNIX_PROVIDER_NAME};
      return 0;
    }
    Database* db = client_->batchDatabase();
    if (db == nullptr) {
      outcome_ = {false, 0, "no account-set database"};
      return 0;
    }
    const std::string& statement = client_->batchStatement();
    // Refused before it joins the plan, whose fused queries carry its literals past the database's own check.
    if (auto broken = BreaksBounds(statement, client_->limits().bounds)) {
      outcome_ = {false, 0, *broken};
      return 0;
    }
    if (plan_ != nullptr) {
      planned_ = plan_->Add(db, statement);
      outcome_ = {true, 0, ""};
      return 1;
    }
    QueryResult rows;
    std::string error;
    outcome_ = db->QueryFormula(statement, &rows, &error) ? Outcome{true, SumOfFirstColumn(rows), ""}
                                                        : Outcome{false, 0, error};
    return outcome_.ok ? 1 : 0;
  }

  Handle handle_;
  CliAppClient* client_;
  ReportPlan* plan_;  // null: the statement runs at once
  CliDataSet dataSet_;
  Outcome outcome_{false, 0, "the result was not initialised"};
  std::optional<std::size_t> planned_;
};

const VornixResultOps CliResultObject::kOps = {
    [](VornixResult* self) { return reinterpret_cast<Handle*>(self)->owner->IniResult(); },
};

}  // namespace

std::string FormatValue(double value) {
  // Six decimals, rounded as printf's "%.6f" rounds, without its cost.
  char buffer[400];  // the longest double in fixed notation with six decimals
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

ModeAnswer CallMode(EntryPoint entry, VornixModeRequest request, const std::string& call) {
  std::string buffer(VORNIX_RESULT_BUFFER_SIZE, '\0');
  request.pszCall = call.c_str();
  request.pResult = buffer.data();
  const int code = entry(&request);
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return {code, buffer};
}

ModeAnswer StoredForm(Library& library, std::string_view family, const VornixModeRequest& request,
                      std::string_view typed, const std::string& call) {
  const std::string id = FormulaIdentifier(typed);
  if (!id.empty() && id.back() == '_') return {0, call};
  return CallMode(library.Require(family, "StorageMode"), request, call);
}

namespace {


// A stored formula through its family's F_Calculate: the statement, the trace and the value or the failure go
// to `cell`.
std::optional<std::size_t> CalculateStored(Library& library, const std::string& family, CliAppClient& client,
                                           VornixReport& report, ReportPlan* plan, const std::string& storage,
                                           FormulaCell& cell) {
  CliResultObject result(client, plan);
  VornixCalcRequest r{};
  r.pClient = client.host();
  r.pszFormula = storage.c_str();
  r.pReport = &report;
  r.pResult = result.host();
  r.pszFurther = "";
  library.Require(family, "Calculate")(&r);
  const std::string_view trace = client.trace();
  if (cell.texts) {
    cell.texts->statement = client.batchStatement();
    cell.texts->trace = std::string(trace);
  }
  // SQL mode's own failure (a connection refused, say) reaches the host only through the trace.
  if (const std::size_t at = trace.find(kFailureMarker); at != std::string_view::npos) {
    cell.error = std::string(trace.substr(at + kFailureMarker.size()));
  } else if (!result.outcome().ok || !result.status()) {
    cell.error = result.outcome().error;
  } else if (result.planned()) {
    return result.planned();
  } else {
    cell.ok = true;
    cell.value = result.outcome().value;
  }
  return std::nullopt;
}

}  // namespace

VornixReport ReportContextOf(const HostContext& context, const ReportSettings& settings, const std::string& empty) {
  VornixReport report{};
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

struct CalculationBatch::Added {
  std::vector<FormulaCell>* cells;
  std::vector<std::uint32_t> planned;  // each cell's statement in the plan, or kNotPlanned
};

CalculationBatch::CalculationBatch(Library& library, CliAppClient& client, const CalcChoices& choices,
                                   std::vector<std::string>* fusedQueries)
    : library_(library),
      client_(client),
      choices_(choices),
      fusedQueries_(fusedQueries),
      plan_(std::make_unique<ReportPlan>(choices.plan, choices.limits)) {
  if (fusedQueries_ != nullptr) plan_->KeepQueryTexts();
}

CalculationBatch::~CalculationBatch() { ExitFamilies(); }

void CalculationBatch::ExitFamilies() {
  // One exit ends the shared object of every family: after the last cell, or when a failure ends the run.
  if (!initialised_.empty()) {
    if (EntryPoint exit = library_.Find(*initialised_.begin(), "IFExit")) exit(nullptr);
  }
  initialised_.clear();
}

void CalculationBatch::Add(const HostContext& context, const ReportSettings& settings, std::vector<FormulaCell>& cells,
                           const std::function<void(std::size_t, std::size_t)>& progress) {
  const std::string empty;
  VornixReport report = ReportContextOf(context, settings, empty);
  VornixModeRequest storing{};
  storing.pClient = client_.host();
  storing.pReport = &report;
  Added& added = added_.emplace_back(Added{&cells, std::vector<std::uint32_t>(cells.size(), kNotPlanned)});
  std::size_t done = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    FormulaCell& cell = cells[i];
    if (!cell.settled) {
      if (auto id = Calculate(storing, report, cell)) added.planned[i] = static_cast<std::uint32_t>(*id);
      client_.ThrowIfFailed();
      // Swapped with an empty one, so that its memory goes now, not with the report.
      if (!choices_.keepTexts) std::string().swap(cell.formula);
    }
    if (progress) progress(++done, cells.size());
  }
}

std::optional<std::size_t> CalculationBatch::Calculate(const VornixModeRequest& storing, VornixReport& report,
                                                       FormulaCell& cell) {
  cell.ok = false;
  const auto family = FamilyOfFormula(cell.formula);
  if (!family) {
    cell.error = "unknown family '" + FormulaIdentifier(cell.formula) + "': a formula calls one of " + FamilyNames();
    return std::nullopt;
  }
  if (initialised_.insert(*family).second) library_.Require(*family, "IFInit")(nullptr);
  if (choices_.keepTexts) cell.texts = std::make_unique<CellTexts>();
  ModeAnswer stored = StoredForm(library_, *family, storing, cell.formula, cell.formula);
  if (stored.code != 0) {
    // The trace shows the formula as it was when storing it fails.
    if (cell.texts) cell.texts->storage = cell.formula;
    cell.error = std::move(stored.text);
    return std::nullopt;
  }
  if (cell.texts) cell.texts->storage = stored.text;
  return CalculateStored(library_, *family, client_, report, choices_.reuse ? plan_.get() : nullptr, stored.text,
                         cell);
}

void CalculationBatch::Run() {
  ExitFamilies();
  plan_->Run(choices_.passes);
  client_.ThrowIfFailed();
  for (Added& added : added_) {
    std::vector<FormulaCell>& cells = *added.cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (added.planned[i] == kNotPlanned) continue;
      const Outcome& outcome = plan_->outcome(added.planned[i]);
      cells[i].ok = outcome.ok;
      cells[i].value = outcome.value;
      cells[i].error = outcome.error;
      if (cells[i].texts) cells[i].texts->plan = plan_->PlanOf(added.planned[i]);
    }
  }
  if (fusedQueries_ != nullptr) *fusedQueries_ = plan_->fusedQueries();
}

void CalculateFormulas(Library& library, CliAppClient& client, const HostContext& context,
                       const ReportSettings& settings, std::vector<FormulaCell>& cells, const CalcChoices& choices,
                       const std::function<void(std::size_t, std::size_t)>& progress,
                       std::vector<std::string>* fusedQueries) {
  CalculationBatch batch(library, client, choices, fusedQueries);
  batch.Add(context, settings, cells, progress);
  batch.Run();
}
