// The function object of the eight material families (WLJE, WLSL, WLPZJE, WLPZSL, WLCBJE, WLCBSL, WLFLJE,
// WLFLSL): the engine's TFFA plus which kind of family is served, and the material bodies of SQL mode and of
// the token translation.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ffa.h"
#include "material/family_list.h"

// What a family reads (material/family_list.h gives each family its kind and measure).
enum class MaterialKind { Balance, Voucher, CostCentre, Class };
// What a family sums: amounts (JE) or quantities (SL).
enum class Measure { Amount, Quantity };

class TFFWL : public TFFA {
 public:
  std::int32_t bPZ = 0;  // voucher family (table PSMMPZ)
  std::int32_t bCB = 0;  // cost-centre family (table PSMMCBPZ, a cost-centre parameter)
  std::int32_t bFL = 0;  // material-class family (period table MMFL)

  // bPZ, bCB, bFL and asMeasure ("JE" or "SL") for the family served: the entry point knows it and sets it
  // before every mode. (Voucher, Amount) gives bPZ and "JE"; (Balance, Quantity) no flag and "SL".
  void SetFamilyKind(MaterialKind kind, Measure measure);
  // asTable from the flags: "PSMMPZ", "PSMMCBPZ", "MMFL", or "MMYE" for the plain families.
  void SetTableName();

  // The material vocabulary: the keywords LIKE, SUBSTRING, SUBSTR, AND, OR and IN stay; the condition names
  // become columns ("WLBH" gives prefix + "MATNR"); the family's items become its value column of the measure
  // ("DQYE" in WLSL gives prefix + "LBKUM"); anything else is prefix + token. Exact case.
  [[nodiscard]] AnsiString TranslateToken(std::string_view prefix, std::string_view prefix2, std::string_view token,
                                          bool flag) override;
  // SQL mode: the one aggregate statement of a stored call into asSQL and the trace text into asLog; or, when
  // the call may not be run, the no-rows statement with asError set.
  void BuildSQL(AnsiString& call) override;

 private:
  // The steps of BuildSQL.
  // The call's parameters by position: year, month, unit, material, [cost centre,] item, condition.
  void BindCall(AnsiString& material, AnsiString& costCentre);
  // True when the call has no object expression ("0", or it stops before one).
  [[nodiscard]] bool NoCondition() const;
  // The item and object expressions may stand inside the statement's brackets; false after Refuse otherwise.
  [[nodiscard]] bool CheckExpressions();
  // The SAP client code of the account set, asked once through the data client and cached there.
  [[nodiscard]] AnsiString ClientCode();
};
