// The eight material families and their four configurations. The families differ only in this data; the
// entry points, the function object and the statement builder are one code for all of them.
#pragma once

#include <string_view>

struct TFamilyConfig {
  int nParamCount;          // parameters of the storage form
  std::string_view items;   // fetch items, for SetItemList
  std::string_view fields;  // items and condition names, for SetFieldList
};

enum class ConfigKind { Plain, Voucher, CostCentre, Class };

struct TFamily {
  std::string_view name;        // "WLPZJE"
  std::string_view userPrefix;  // "WLPZJE("
  std::string_view storePrefix; // "WLPZJE_("
  ConfigKind config;            // what its initialisation applies
};

[[nodiscard]] const TFamilyConfig& ConfigOf(ConfigKind kind);

// The configuration a call text selects: "WLCB" anywhere gives the cost-centre one, else "WLPZ" the voucher
// one, else "WLFL" the class one, else the plain one (exact, case-sensitive).
[[nodiscard]] ConfigKind SelectConfig(std::string_view text);

// The families in the order of their entry points.
enum FamilyIndex { kWLJE, kWLSL, kWLPZJE, kWLPZSL, kWLCBJE, kWLCBSL, kWLFLJE, kWLFLSL, kFamilyCount };
[[nodiscard]] const TFamily& FamilyAt(FamilyIndex index);
