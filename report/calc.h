// Batch calculation as the report engine does it: every formula cell goes through its family's F_Calculate
// with a real VornixCalcRequest, the program's report context and a result object whose IniResult runs the
// statement that the library left in the data client. All texts here are GBK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <vornix/vornix.h>

#include "accountset/database.h"
#include "report/dataclient.h"
#include "report/library.h"
#include "report/plan/plan.h"

// The report's own values, as the report context carries them (header lines of the report file or options).
struct ReportSettings {
  int unitKind = 0;           // 10 a unit, 11 a category, 12 a named unit; other: the client's own unit
  std::string reportUnitName;  // unit kind 10 (its code is the default unit)
  std::string categoryCode, categoryName;  // unit kind 11
  std::string namedUnit;                   // unit kind 12
  std::string amountUnitCode, amountUnitName;
  std::string department;  // replaces @BMBH@
};

// What a trace file shows of a cell besides its formula and outcome.
struct CellTexts {
  std::string storage;    // the storage form that went to F_Calculate
  std::string statement;  // the statement the library left at SetCaSQL
  std::string trace;
  std::string plan;  // what answered the statement (ReportPlan::PlanOf)
};

struct FormulaCell {
  // A workbook's cell: its sheet as a reference names it, in the run's encoding (the workbook's text), shared
  // by the sheet's cells; else null. sheetIndex: the sheet's place in the workbook.
  std::shared_ptr<const std::string> sheet;
  std::int32_t sheetIndex = 0;
  std::uint32_t row = 0, column = 0;
  std::string formula;  // without the leading "="; let go once calculated unless the texts are kept
  std::unique_ptr<CellTexts> texts;  // only when the calculation keeps them
  // What the calculation found out:
  bool ok = false;
  // When !ok: the library's message or the database's, or why the formula failed; when ok and kind is kText,
  // the formula's text outcome (one string for both: a cell of a big report is kept small).
  std::string error;
  double value = 0;
  // A formula that is more than one call alone: its calls are the report's calls firstCall.. (a cell of its
  // own each), and the rest was evaluated as a spreadsheet does.
  bool expression = false;
  bool settled = false;  // the calculation leaves the cell as it is: an expression, or one that failed already
  std::uint32_t firstCall = 0, callCount = 0;
  enum class Kind : std::uint8_t { kNumber, kText, kBool } kind = Kind::kNumber;  // of an ok outcome
};

// How a report's statements run.
struct CalcChoices {
  // Several cells' one statement runs once on its database; without, every cell runs its own at once (what a
  // host without a result cache would pay), and `plan` is not used.
  bool reuse = true;
  PlanKind plan = PlanKind::kFused;
  // A cell keeps its formula and its texts (for a trace file); without, only its value or error, so that the
  // memory of a big report does not grow with them.
  bool keepTexts = false;
  PlanLimits limits;  // of the plan's work
  PlanProgress passes;  // may be empty: told as the plan's passes and statements answer the cells' statements
};

// What a mode entry point answered: its code (0: converted) and the text it left in the result buffer, the
// converted call or the error text.
struct ModeAnswer {
  int code;
  std::string text;
};

// Calls the mode entry point `entry` (StorageMode, UserMode) for `call` with `request`, which names the client
// and the report context or date; the result buffer is the answer's own.
[[nodiscard]] ModeAnswer CallMode(EntryPoint entry, VornixModeRequest request, const std::string& call);

// The storage form of a formula, as the report engine stores what the author typed: `call` as it is when
// `typed`, the same formula as its author gave it, is stored already (its identifier ends in "_"), else what
// the family's StorageMode answers for it. Throws std::runtime_error only when the library lacks that entry.
// Example: "WLJE(1001,DQYE)" gives {0, "WLJE_(0,0,0,1001,DQYE,0)"}; "WLJE(DQYE)" gives {4096, "错误的参数个数"}.
[[nodiscard]] ModeAnswer StoredForm(Library& library, std::string_view family, const VornixModeRequest& request,
                                    std::string_view typed, const std::string& call);

// Calculates `cells`: each through the library in order, then (with reuse) every statement they left through
// one ReportPlan. `progress` (may be empty) is told after each cell how many are done. With `fusedQueries`, the plan's fused queries go there. Throws std::runtime_error only
// when the library lacks an entry point.
void CalculateFormulas(Library& library, CliAppClient& client, const HostContext& context,
                       const ReportSettings& settings, std::vector<FormulaCell>& cells, const CalcChoices& choices,
                       const std::function<void(std::size_t done, std::size_t total)>& progress,
                       std::vector<std::string>* fusedQueries = nullptr);

// The report context a calculation hands to F_Calculate; its texts point into `context` and `settings` (and
// `empty`), which must outlive it.
[[nodiscard]] VornixReport ReportContextOf(const HostContext& context, const ReportSettings& settings,
                                           const std::string& empty);

// Several reports' (or one report's for several units) formula cells calculated in one batch: each cell
// through the library with its own report's context, then every statement they left answered by one plan, so
// that each table is read once for all of them. Throws std::runtime_error only when the library lacks an entry
// point, LookupError when a lookup or an account set fails the run.
class CalculationBatch {
 public:
  // With `fusedQueries`, the plan's fused queries go there.
  CalculationBatch(Library& library, CliAppClient& client, const CalcChoices& choices,
                   std::vector<std::string>* fusedQueries = nullptr);
  ~CalculationBatch();
  CalculationBatch(const CalculationBatch&) = delete;
  CalculationBatch& operator=(const CalculationBatch&) = delete;

  // Calculates `cells` through the library with `context` and `settings`; their statements join the plan.
  // `cells` must stay where they are until Run. `progress` (may be empty) is told after each cell.
  void Add(const HostContext& context, const ReportSettings& settings, std::vector<FormulaCell>& cells,
           const std::function<void(std::size_t done, std::size_t total)>& progress);
  // Runs the plan and gives every cell added its outcome.
  void Run();

 private:
  struct Added;
  static constexpr std::uint32_t kNotPlanned = 0xFFFFFFFF;
  // One cell through the library; its statement's id in the plan when it joined it.
  std::optional<std::size_t> Calculate(const VornixModeRequest& storing, VornixReport& report, FormulaCell& cell);
  void ExitFamilies();

  Library& library_;
  CliAppClient& client_;
  CalcChoices choices_;
  std::vector<std::string>* fusedQueries_;
  std::unique_ptr<ReportPlan> plan_;
  std::set<std::string> initialised_;  // the families whose IFInit ran
  std::vector<Added> added_;
};

// A value as a cell shows it: no exponent, no trailing zeros. FormatValue(350.750) == "350.75".
[[nodiscard]] std::string FormatValue(double value);
