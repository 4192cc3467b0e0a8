// The family kind, measure and table of the material function object, and its token translation.
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "material_test_util.h"

namespace {

TEST(FamilyKind, EachFamilyGetsItsFlagsMeasureAndTableWhateverCameBefore) {
  struct Case {
    const char* prefix;
    int pz, cb, fl;
    const char* measure;
    const char* table;
  } cases[] = {
      {"WLJE_(", 0, 0, 0, "JE", "MMYE"},       {"WLSL_(", 0, 0, 0, "SL", "MMYE"},
      {"WLPZJE_(", 1, 0, 0, "JE", "PSMMPZ"},   {"WLPZSL_(", 1, 0, 0, "SL", "PSMMPZ"},
      {"WLCBJE_(", 0, 1, 0, "JE", "PSMMCBPZ"}, {"WLCBSL_(", 0, 1, 0, "SL", "PSMMCBPZ"},
      {"WLFLJE_(", 0, 0, 1, "JE", "MMFL"},     {"WLFLSL_(", 0, 0, 1, "SL", "MMFL"},
      {"JE_(", 0, 0, 0, "JE", "MMYE"},         {"SL", 0, 0, 0, "SL", "MMYE"},
  };
  TFFWL f;
  for (const char* before : {"WLPZSL_(", "WLCBJE_(", "WLFLSL_("}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.prefix) + " after " + before);
      f.asStorePrefix = before;
      f.SetFamilyKind();
      f.SetTableName();
      f.asStorePrefix = c.prefix;
      f.SetFamilyKind();
      f.SetTableName();
      EXPECT_EQ(f.bPZ, c.pz);
      EXPECT_EQ(f.bCB, c.cb);
      EXPECT_EQ(f.bFL, c.fl);
      EXPECT_BYTES(f.asMeasure, c.measure);
      EXPECT_BYTES(f.asTable, c.table);
    }
  }
}

TEST(TranslateToken, MapsKeywordsNamesAndTheFamilysItemsToTheirColumns) {
  struct Case {
    const char* prefix;
    const char* text;
    const char* expected;
  } cases[] = {
      {"WLJE_(", "WLBH LIKE '1001%' AND GSDM='1000'", "YEB.MATNR LIKE '1001%' AND YEB.BUKRS='1000'"},
      {"WLJE_(", "SUBSTR(WLBH,1,4)='1001'", "SUBSTR(YEB.MATNR,1,4)='1001'"},
      {"WLJE_(", "SUBSTRING(WLBH,1,4)='1001'", "SUBSTRING(YEB.MATNR,1,4)='1001'"},
      {"WLJE_(", "wlbh like 'A%'", "YEB.wlbh YEB.like 'A%'"},
      {"WLJE_(", "YWFW IN ('A','B') OR JTDM='800' OR CBZX=1 OR WLFL='X'",
       "YEB.GSBER IN ('A','B') OR YEB.MANDT='800' OR YEB.KOSTL=1 OR YEB.WLFL='X'"},
      {"WLJE_(", "DQYE", "YEB.SALK3"},
      {"WLSL_(", "DQYE", "YEB.LBKUM"},
      {"WLFLJE_(", "DQYE", "YEB.SALK3"},
      {"WLFLSL_(", "DQYE*2", "YEB.LBKUM*2"},
      {"WLPZJE_(", "JFFS-DFFS+JFLJ-DFLJ", "YEB.DMBTR-YEB.DMBTR+YEB.DMBTR-YEB.DMBTR"},
      {"WLPZSL_(", "JFFS", "YEB.MENGE"},
      {"WLCBJE_(", "JFFS", "YEB.JE"},
      {"WLCBSL_(", "DFLJ", "YEB.SL"},
      {"WLPZJE_(", "DQYE", "YEB.DQYE"},
      {"WLJE_(", "DFFS", "YEB.DFFS"},
      {"WLPZJE_(", "BWART='101' AND MATNR=YDLX", "YEB.BWART='101' AND YEB.MATNR=YEB.YDLX"},
      {"WLJE_(", "2>1", "2>1"},
      {"WLPZXX_(", "JFFS", "YEB.DMBTR"},  // an unknown measure reads as the amount
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.text);
    TFFWL f;
    f.asStorePrefix = c.prefix;
    f.SetFamilyKind();
    EXPECT_BYTES(f.TranslateText("YEB.", "", c.text, false), c.expected);
  }
}

}  // namespace
