// The family table and the configuration selection.
#include "boundary/families.h"

#include "platform/ansistring.h"

namespace {

// By ConfigKind: balances, vouchers, cost centres, classes.
constexpr TFamilyConfig kConfigs[] = {
    {6, "DQYE", "DQYE,WLBH,MATNR,BWKEY,BWTAR,JTDM,GSDM"},
    {6, "DFFS,JFFS,DFLJ,JFLJ",
     "DFFS,JFFS,DFLJ,JFLJ,WLBH,MATNR,BWART,GRUND,BUKRS,KTOKK,BRSCH,MINDK,LNRZE,YWFW,JTDM,GSDM,YDLX"},
    {7, "DFFS,JFFS,DFLJ,JFLJ", "DFFS,JFFS,DFLJ,JFLJ,WLBH,CBZX"},
    {6, "DQYE", "DQYE,WLBH,WLFL,MATNR,BWKEY,BWTAR,BUKRS,JTDM,GSDM"},
};
// ConfigOf uses the enum value as the index into kConfigs, so a reordered MaterialKind would
// silently give a family another's parameter count and fields; this stops the build instead.
static_assert(static_cast<int>(MaterialKind::Balance) == 0 && static_cast<int>(MaterialKind::Voucher) == 1 &&
              static_cast<int>(MaterialKind::CostCentre) == 2 && static_cast<int>(MaterialKind::Class) == 3);

// Neighbouring literals join, so WLJE yields "WLJE", "WLJE(" and "WLJE_(". FamilyIndex expands the
// same list, which keeps index and row in step.
#define VORNIX_FAMILY_ENTRY(name, kind, measure) {#name, #name "(", #name "_(", MaterialKind::kind, Measure::measure},
constexpr TFamily kFamilies[kFamilyCount] = {VORNIX_FAMILIES(VORNIX_FAMILY_ENTRY)};
#undef VORNIX_FAMILY_ENTRY

}  // namespace

const TFamilyConfig& ConfigOf(ConfigKind kind) { return kConfigs[static_cast<int>(kind)]; }

// The order of the tests decides, not the position in the text:
// "WLJE_(2004,3,0,1001,DQYE,WLFL='A1')" selects Class because of its condition.
ConfigKind SelectConfig(std::string_view text) {
  if (AnsiFind(text, "WLCB") != 0) return ConfigKind::CostCentre;
  if (AnsiFind(text, "WLPZ") != 0) return ConfigKind::Voucher;
  if (AnsiFind(text, "WLFL") != 0) return ConfigKind::Class;
  return ConfigKind::Balance;
}

// The index is not checked; kFamilyCount is already one past the last row.
const TFamily& FamilyAt(FamilyIndex index) { return kFamilies[index]; }
