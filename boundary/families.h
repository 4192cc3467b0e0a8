// The eight material families and their four configurations. The families differ only in this data; the
// entry points, the function object and the statement builder are one code for all of them. The families
// themselves are listed once, in material/family_list.h.
#pragma once

#include <string_view>

#include "material/family_list.h"
#include "material/ffwl.h"

struct TFamilyConfig {
  int nParamCount;          // parameters of the storage form
  std::string_view items;   // fetch items, for SetItemList
  std::string_view fields;  // items and condition names, for SetFieldList
};

// The configurations go by what a family reads: one each for balances, vouchers, cost centres and classes.
using ConfigKind = MaterialKind;

struct TFamily {
  std::string_view name;         // "WLPZJE"
  std::string_view userPrefix;   // "WLPZJE("
  std::string_view storePrefix;  // "WLPZJE_("
  MaterialKind kind;             // what it reads, and which configuration its initialisation applies
  Measure measure;               // what it sums
};

[[nodiscard]] const TFamilyConfig& ConfigOf(ConfigKind kind);

// The configuration a call text selects: "WLCB" anywhere gives the cost-centre one, else "WLPZ" the voucher
// one, else "WLFL" the class one, else the balance one (exact, case-sensitive).
[[nodiscard]] ConfigKind SelectConfig(std::string_view text);

// The families in the order of their entry points: kWLJE, kWLSL, ... kWLFLSL.
#define VORNIX_FAMILY_INDEX(name, kind, measure) k##name,
enum FamilyIndex { VORNIX_FAMILIES(VORNIX_FAMILY_INDEX) kFamilyCount };
#undef VORNIX_FAMILY_INDEX
[[nodiscard]] const TFamily& FamilyAt(FamilyIndex index);
