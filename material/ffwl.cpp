// The material family kinds and the material vocabulary of item and condition expressions. The families
// differ only in data, so both are tables read by one loop.
#include "material/ffwl.h"

#include <array>

namespace {

struct ColumnName {
  std::string_view token;
  std::string_view column;
};

// Condition names and the SAP columns they stand for.
constexpr std::array<ColumnName, 6> kNames{{
    {"WLBH", "MATNR"},  // material number
    {"YWFW", "GSBER"},  // business area
    {"JTDM", "MANDT"},  // client (group) code
    {"GSDM", "BUKRS"},  // company code
    {"CBZX", "KOSTL"},  // cost centre
    {"WLFL", "WLFL"},   // material class
}};

constexpr std::array<std::string_view, 6> kKeywords{"LIKE", "SUBSTRING", "SUBSTR", "AND", "OR", "IN"};
constexpr std::array<std::string_view, 4> kMovementItems{"JFLJ", "DFLJ", "JFFS", "DFFS"};

}  // namespace

void TFFWL::SetFamilyKind(MaterialKind kind, Measure measure) {
  bPZ = kind == MaterialKind::Voucher ? 1 : 0;
  bCB = kind == MaterialKind::CostCentre ? 1 : 0;
  bFL = kind == MaterialKind::Class ? 1 : 0;
  asMeasure = measure == Measure::Quantity ? "SL" : "JE";
}

void TFFWL::SetTableName() {
  asTable = bPZ != 0 ? "PSMMPZ" : bCB != 0 ? "PSMMCBPZ" : bFL != 0 ? "MMFL" : "MMYE";
}

AnsiString TFFWL::TranslateToken(std::string_view prefix, std::string_view, std::string_view token, bool) {
  for (std::string_view keyword : kKeywords) {
    if (token == keyword) return AnsiString(token);
  }
  AnsiString out(prefix);
  for (const ColumnName& name : kNames) {
    if (token == name.token) return out.append(name.column);
  }
  // The value column of the family's measure; an unknown measure reads as the amount.
  const bool quantity = asMeasure == "SL";
  bool item = false;
  std::string_view column;
  if (bCB != 0 || bPZ != 0) {
    for (std::string_view movement : kMovementItems) item = item || token == movement;
    column = bCB != 0 ? (quantity ? "SL" : "JE") : (quantity ? "MENGE" : "DMBTR");
  } else {
    item = token == "DQYE";
    column = quantity ? "LBKUM" : "SALK3";
  }
  return out.append(item ? column : token);
}
