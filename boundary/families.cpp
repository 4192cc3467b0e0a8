// The family table and the configuration selection.
#include "boundary/families.h"

#include "platform/ansistring.h"

namespace {

constexpr TFamilyConfig kConfigs[] = {
    {6, "DQYE", "DQYE,WLBH,MATNR,BWKEY,BWTAR,JTDM,GSDM"},
    {6, "DFFS,JFFS,DFLJ,JFLJ",
     "DFFS,JFFS,DFLJ,JFLJ,WLBH,MATNR,BWART,GRUND,BUKRS,KTOKK,BRSCH,MINDK,LNRZE,YWFW,JTDM,GSDM,YDLX"},
    {7, "DFFS,JFFS,DFLJ,JFLJ", "DFFS,JFFS,DFLJ,JFLJ,WLBH,CBZX"},
    {6, "DQYE", "DQYE,WLBH,WLFL,MATNR,BWKEY,BWTAR,BUKRS,JTDM,GSDM"},
};

constexpr TFamily kFamilies[kFamilyCount] = {
    {"WLJE", "WLJE(", "WLJE_(", ConfigKind::Plain},
    {"WLSL", "WLSL(", "WLSL_(", ConfigKind::Plain},
    {"WLPZJE", "WLPZJE(", "WLPZJE_(", ConfigKind::Voucher},
    {"WLPZSL", "WLPZSL(", "WLPZSL_(", ConfigKind::Voucher},
    {"WLCBJE", "WLCBJE(", "WLCBJE_(", ConfigKind::CostCentre},
    {"WLCBSL", "WLCBSL(", "WLCBSL_(", ConfigKind::CostCentre},
    {"WLFLJE", "WLFLJE(", "WLFLJE_(", ConfigKind::Class},
    {"WLFLSL", "WLFLSL(", "WLFLSL_(", ConfigKind::Class},
};

}  // namespace

const TFamilyConfig& ConfigOf(ConfigKind kind) { return kConfigs[static_cast<int>(kind)]; }

ConfigKind SelectConfig(std::string_view text) {
  if (AnsiFind(text, "WLCB") != 0) return ConfigKind::CostCentre;
  if (AnsiFind(text, "WLPZ") != 0) return ConfigKind::Voucher;
  if (AnsiFind(text, "WLFL") != 0) return ConfigKind::Class;
  return ConfigKind::Plain;
}

const TFamily& FamilyAt(FamilyIndex index) { return kFamilies[index]; }
