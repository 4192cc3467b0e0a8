// The demo account set generator. Everything comes from one fixed pseudo-random sequence, so every run writes
// the same rows and the example report always shows the same numbers. Amounts are kept in cents and
// quantities in whole units while the rows are made, so that a period's balance is exactly the previous one
// plus the debit and minus the credit movements of the month.
#include "demo/demo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "report/encoding.h"

namespace {

// A small linear congruential generator: the same numbers on every platform and compiler.
class Sequence {
 public:
  std::uint32_t Next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 20040315;
};

std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value_or(std::string(utf8)); }

// An SQL string literal (every quote doubled).
std::string Lit(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string Cents(std::int64_t cents) {
  char buffer[32];
  const std::int64_t whole = cents / 100, part = std::llabs(cents % 100);
  std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", cents < 0 && whole == 0 ? "-" : "",
                static_cast<long long>(whole), static_cast<long long>(part));
  return buffer;
}

std::string Two(int n) {
  char buffer[12];  // room for any int, though a day or a month takes two
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

// The script, handed on in pieces as it is written: a large account set's script never stands in memory whole.
// Each piece ends at the end of a statement; once the sink fails, nothing more is handed on.
class Script {
 public:
  explicit Script(const std::function<bool(std::string_view)>& sink) : sink_(sink) {}
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void Add(std::string_view statements) {
    text_ += statements;
    if (text_.size() >= kPiece) Hand();
  }
  // Hands on what is left; false when the sink failed at any piece.
  bool Finish() {
    Hand();
    return ok_;
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  static constexpr std::size_t kPiece = 1 << 20;  // large enough that a piece's own cost does not show
  void Hand() {
    if (ok_ && !text_.empty()) ok_ = sink_(text_);
    text_.clear();
  }

  const std::function<bool(std::string_view)>& sink_;
  std::string text_;
  bool ok_ = true;
};

// Rows of one table, written as multi-row inserts of a bounded size so that no statement grows too long.
class TableRows {
 public:
  TableRows(Script* script, std::string table) : script_(script), table_(std::move(table)) {}
  ~TableRows() { Flush(); }
  TableRows(const TableRows&) = delete;
  TableRows& operator=(const TableRows&) = delete;

  void Add(const std::vector<std::string>& values) {
    pending_ += count_ == 0 ? "insert into " + table_ + " values\n(" : ",\n(";
    for (std::size_t i = 0; i < values.size(); ++i) pending_ += (i ? "," : "") + values[i];
    pending_ += ")";
    if (++count_ == 250) Flush();
  }
  void Flush() {
    if (count_ == 0) return;
    pending_ += ";\n";
    script_->Add(pending_);
    pending_.clear();
    count_ = 0;
  }

 private:
  Script* script_;
  std::string table_;
  std::string pending_;
  int count_ = 0;
};

struct Company {
  const char* mandt;
  const char* bukrs;
  const char* gsber;                     // business area
  std::vector<const char*> costCentres;  // KOSTL
};

struct MaterialClass {
  const char* code;  // WLFL, also the first four digits of its materials' numbers
  const char* name;
  std::vector<const char*> stems;  // material names
  int count;
};

const std::vector<Company>& Companies() {
  static const std::vector<Company> companies = {
      {"000", "1000", "1001", {"100010", "100020", "100030"}},
      {"000", "2000", "2001", {"200010", "200020"}},
      {"000", "3000", "3001", {"300010"}},
      {"800", "8000", "8001", {"800010"}},
  };
  return companies;
}

const std::vector<MaterialClass>& Classes() {
  static const std::vector<MaterialClass> classes = {
      {"1001", "原材料-钢材", {"热轧钢板", "冷轧钢板", "镀锌钢管", "圆钢", "角钢"}, 60},
      {"1002", "原材料-化工", {"工业硫酸", "烧碱", "油漆", "润滑油"}, 50},
      {"2001", "辅助材料", {"轴承", "螺栓", "焊条", "劳保手套", "砂轮片"}, 50},
      {"3001", "包装物", {"木托盘", "纸箱", "编织袋"}, 40},
  };
  return classes;
}

// Which companies keep material number `index` (0-based over all materials): the big plant keeps most,
// the others fewer, the second client a tenth.
bool Keeps(std::size_t company, int index) {
  switch (company) {
    case 0: return index % 3 != 2;
    case 1: return index % 2 == 0;
    case 2: return index % 5 == 0;
    default: return index % 10 == 0;
  }
}

constexpr char kPeriodColumns[] =
    "(MANDT text, BUKRS text, MATNR text, BWKEY text, BWTAR text, WLFL text, WLMC text, "
    "LBKUM numeric(18,3), SALK3 numeric(18,2))";

// The twelve periods of 2003 and of 2004, "YYYYMM".
std::vector<std::string> DemoPeriods() {
  std::vector<std::string> periods;
  for (int year = 2003; year <= 2004; ++year) {
    for (int month = 1; month <= 12; ++month) periods.push_back(std::to_string(year) + Two(month));
  }
  return periods;
}

// Every demo table: the fixed ones, then each period's two.
void DropTables(Script& script, const std::vector<std::string>& periods) {
  for (const char* table : {"LSCONF", "HZDWZD", "PSMMPZ", "PSMMCBPZ"}) {
    script.Add(std::string("drop table if exists ") + table + ";\n");
  }
  for (const std::string& p : periods) {
    script.Add("drop table if exists MMYE" + p + ";\ndrop table if exists MMFL" + p + ";\n");
  }
}

// The configuration, and the units: grade 1 regions (no company of their own), grade 2 detail units, each one
// company.
void WriteConfigurationAndUnits(Script& script) {
  script.Add("create table LSCONF (CFG_KEY text primary key, CFG_VALUE text);\n");
  {
    TableRows rows(&script, "LSCONF");
    rows.Add({Lit("REPORT_DATE"), Lit(kDemoReportDate)});
    rows.Add({Lit("LOGIN_DATE"), Lit(kDemoLoginDate)});
    rows.Add({Lit("CURRENT_YEAR"), Lit(kDemoCurrentYear)});
    rows.Add({Lit("HZ_MACODE"), Lit(kDemoClient)});
    rows.Add({Lit("BB_JEDW"), Lit(Gbk("元"))});
  }
  script.Add("create table HZDWZD (DWZD_BH text primary key, DWZD_MC text, DWZD_SAPCODE text, DWZD_MX text);\n");
  TableRows rows(&script, "HZDWZD");
  rows.Add({Lit("01"), Lit(Gbk("华北事业部")), "null", Lit("0")});
  rows.Add({Lit("0101"), Lit(Gbk("北京钢铁厂")), Lit("1000"), Lit("1")});
  rows.Add({Lit("0102"), Lit(Gbk("天津机械厂")), Lit("2000"), Lit("1")});
  rows.Add({Lit("02"), Lit(Gbk("华南事业部")), "null", Lit("0")});
  rows.Add({Lit("0201"), Lit(Gbk("广州物流中心")), Lit("3000"), Lit("1")});
  rows.Add({Lit("03"), Lit(Gbk("海外公司")), "null", Lit("0")});
  rows.Add({Lit("0301"), Lit(Gbk("香港贸易公司")), Lit("8000"), Lit("1")});
}

void CreateMaterialTables(Script& script, const std::vector<std::string>& periods) {
  for (const std::string& p : periods) {
    script.Add("create table MMYE" + p + " " + kPeriodColumns + ";\n");
    script.Add("create table MMFL" + p + " " + kPeriodColumns + ";\n");
  }
  script.Add(
      "create table PSMMPZ (MANDT text, BUKRS text, GSBER text, MBLNR text, ZEILE integer, GJAHR text, "
      "BLDAT text, BWART text, GRUND text, SHKZG text, MATNR text, WLFL text, WLMC text, KOSTL text, KTOKK text, "
      "BRSCH text, MINDK text, LNRZE text, YDLX text, DMBTR numeric(18,2), MENGE numeric(18,3));\n");
  script.Add(
      "create table PSMMCBPZ (MANDT text, BUKRS text, GSBER text, MBLNR text, GJAHR text, BLDAT text, "
      "SHKZG text, MATNR text, WLFL text, KOSTL text, JE numeric(18,2), SL numeric(18,3));\n");
}

// The index every real account set has on its material tables, made once the rows are in.
void CreateIndexes(Script& script, const std::vector<std::string>& periods) {
  std::vector<std::string> materialTables = {"PSMMPZ", "PSMMCBPZ"};
  for (const std::string& p : periods) {
    materialTables.push_back("MMYE" + p);
    materialTables.push_back("MMFL" + p);
  }
  for (const std::string& table : materialTables) {
    script.Add("create index " + table + "_MANDT_MATNR on " + table + " (MANDT, MATNR);\n");
  }
}

// The ledger's documents and balances, drawn from one sequence in a fixed order, so that every scale gives the
// same account set each time.
class Ledger {
 public:
  Ledger(Script& script, const std::vector<std::string>& periods, int scale)
      : periods_(periods), scale_(scale) {
    // Each table's inserts stay in the order of its rows; those of different tables may interleave.
    for (const std::string& p : periods) {
      balances_.push_back(std::make_unique<TableRows>(&script, "MMYE" + p));
      classes_.push_back(std::make_unique<TableRows>(&script, "MMFL" + p));
    }
    movements_ = std::make_unique<TableRows>(&script, "PSMMPZ");
    costs_ = std::make_unique<TableRows>(&script, "PSMMCBPZ");
  }

  // One material of one company through every period: its documents, then its balance of the period.
  void Material(const Company& co, const MaterialClass& cls, const std::string& matnr, const std::string& name) {
    const std::int64_t price = 500 + rng_.Next(20000);  // cents a unit
    std::int64_t quantity = 50 + rng_.Next(500);
    for (std::size_t period = 0; period < periods_.size(); ++period) {
      // A month is `scale` rounds of documents, each its own slice of the month's days (at scale 1 the
      // whole month), so that the stock moves through the month in date order and stays that of a
      // working warehouse: the receipts refill what the issues, each a share of the stock, take.
      for (int round = 0; round < scale_; ++round) Round(co, cls, matnr, name, price, periods_[period], round, quantity);
      const std::vector<std::string> row = {Lit(co.mandt), Lit(co.bukrs),      Lit(matnr),
                                            Lit(co.bukrs), Lit(""),            Lit(cls.code),
                                            Lit(name),     std::to_string(quantity), Cents(quantity * price)};
      balances_[period]->Add(row);
      classes_[period]->Add(row);
    }
  }

  // Writes what is held: the movements first, then the balances.
  void Finish() {
    movements_.reset();
    costs_.reset();
    balances_.clear();
    classes_.clear();
  }

 private:
  // Receipts from vendors (debit), issues to cost centres (credit), now and then a return (debit).
  void Round(const Company& co, const MaterialClass& cls, const std::string& matnr, const std::string& name,
             std::int64_t price, const std::string& yyyymm, int round, std::int64_t& quantity) {
    const auto document = [&](const char* bwart, const char* shkzg, std::int64_t units, const char* kostl) {
      const int day = 1 + static_cast<int>((static_cast<std::int64_t>(round) * 28 + rng_.Next(28)) / scale_);
      Document(co, cls, matnr, name, yyyymm, Two(day), {bwart, shkzg, kostl}, Cents(units * price),
               std::to_string(units));
    };
    if (rng_.Next(3) != 0) {
      const std::int64_t units = 10 + rng_.Next(200);
      document("101", "S", units, nullptr);
      quantity += units;
    }
    for (std::uint32_t k = rng_.Next(3); k > 0 && quantity > 1; --k) {
      const std::int64_t units = 1 + rng_.Next(static_cast<std::uint32_t>(quantity / 2));
      const char* kostl = co.costCentres[rng_.Next(static_cast<std::uint32_t>(co.costCentres.size()))];
      document("201", "H", units, kostl);
      quantity -= units;
      if (rng_.Next(6) == 0) {
        const std::int64_t back = 1 + rng_.Next(static_cast<std::uint32_t>(units));
        document("202", "S", back, kostl);
        quantity += back;
      }
    }
  }

  struct Kind {
    const char* bwart;
    const char* shkzg;
    const char* kostl;  // null: no cost centre, no cost-centre document
  };
  void Document(const Company& co, const MaterialClass& cls, const std::string& matnr, const std::string& name,
                const std::string& yyyymm, const std::string& day, const Kind& kind, const std::string& amount,
                const std::string& menge) {
    const std::string gjahr = yyyymm.substr(0, 4), bldat = yyyymm + day;
    const std::string mblnr = std::to_string(4900000000LL + ++voucher_);
    const bool receipt = std::string_view(kind.bwart) == "101";
    movements_->Add({Lit(co.mandt), Lit(co.bukrs), Lit(co.gsber), Lit(mblnr), "1", Lit(gjahr), Lit(bldat),
                     Lit(kind.bwart), Lit(""), Lit(kind.shkzg), Lit(matnr), Lit(cls.code), Lit(name),
                     kind.kostl ? Lit(kind.kostl) : "null", Lit(receipt ? "0001" : ""), Lit(receipt ? "M" : ""),
                     Lit(receipt ? "K" : ""), Lit(""), Lit(kind.bwart), amount, menge});
    if (kind.kostl != nullptr) {
      costs_->Add({Lit(co.mandt), Lit(co.bukrs), Lit(co.gsber), Lit(mblnr), Lit(gjahr), Lit(bldat),
                   Lit(kind.shkzg), Lit(matnr), Lit(cls.code), Lit(kind.kostl), amount, menge});
    }
  }

  const std::vector<std::string>& periods_;
  int scale_;
  Sequence rng_;
  std::int64_t voucher_ = 0;
  std::vector<std::unique_ptr<TableRows>> balances_, classes_;
  std::unique_ptr<TableRows> movements_, costs_;
};

}  // namespace

bool WriteDemoAccountSet(int scale, const std::function<bool(std::string_view)>& sink) {
  Script script(sink);
  script.Add("begin;\n");
  const std::vector<std::string> periods = DemoPeriods();
  DropTables(script, periods);
  WriteConfigurationAndUnits(script);
  CreateMaterialTables(script, periods);
  Ledger ledger(script, periods, scale);
  int index = 0;
  for (const MaterialClass& cls : Classes()) {
    for (int n = 1; n <= cls.count; ++n, ++index) {
      const std::string matnr = std::string(cls.code) + (n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n);
      const std::string name =
          Gbk(std::string(cls.stems[static_cast<std::size_t>(n) % cls.stems.size()]) + "-" + matnr.substr(4));
      for (std::size_t c = 0; c < Companies().size(); ++c) {
        if (!Keeps(c, index)) continue;
        if (!script.ok()) return false;  // the database said no: the rest would be made for nothing
        ledger.Material(Companies()[c], cls, matnr, name);
      }
    }
  }
  ledger.Finish();
  CreateIndexes(script, periods);
  script.Add("commit;\n");
  return script.Finish();
}

bool LoadDemoAccountSet(Database& database, int scale, std::string* error) {
  if (scale < 1 || scale > kMaxDemoScale) {
    *error = "the scale must be 1 to " + std::to_string(kMaxDemoScale);
    return false;
  }
  const bool loaded =
      WriteDemoAccountSet(scale, [&](std::string_view piece) { return database.Execute(piece, error); });
  if (!loaded) {
    // A piece that failed leaves the script's transaction open on SQLite; what the rollback answers is no news.
    std::string ignored;
    (void)database.Execute("rollback;\n", &ignored);
  }
  return loaded;
}

std::string DefaultDemoDatabasePath() {
  if (const char* path = std::getenv("VORNIX_DEMO_DB"); path != nullptr && *path != '\0') return path;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    return std::string(data) + "/vornix/demo.db";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.local/share/vornix/demo.db";
}
