// The family kind, measure and table of the material function object, and its token translation.
#include <gtest/gtest.h>

#include "gbk_test_util.h"
#include "material_test_util.h"

namespace {

TEST(FamilyKind, EachFamilyGetsItsFlagsMeasureAndTableWhateverCameBefore) {
  struct Case {
    const char* family;
    int pz, cb, fl;
    const char* measure;
    const char* table;
  } cases[] = {
      {"WLJE", 0, 0, 0, "JE", "MMYE"},       {"WLSL", 0, 0, 0, "SL", "MMYE"},
      {"WLPZJE", 1, 0, 0, "JE", "PSMMPZ"},   {"WLPZSL", 1, 0, 0, "SL", "PSMMPZ"},
      {"WLCBJE", 0, 1, 0, "JE", "PSMMCBPZ"}, {"WLCBSL", 0, 1, 0, "SL", "PSMMCBPZ"},
      {"WLFLJE", 0, 0, 1, "JE", "MMFL"},     {"WLFLSL", 0, 0, 1, "SL", "MMFL"},
  };
  // One object serves all the cases, so a flag, measure or table left over from the family before
  // would show up as a mismatch.
  TFFWL f;
  // These three set bPZ, bCB and bFL in turn, so each flag is seen to be cleared again as well as
  // set.
  for (const char* before : {"WLPZSL", "WLCBJE", "WLFLSL"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.family) + " after " + before);
      SetFamilyOf(f, before);
      f.SetTableName();
      SetFamilyOf(f, c.family);
      f.SetTableName();
      EXPECT_EQ(f.bPZ, c.pz);
      EXPECT_EQ(f.bCB, c.cb);
      EXPECT_EQ(f.bFL, c.fl);
      EXPECT_BYTES(f.asMeasure, c.measure);
      EXPECT_BYTES(f.asTable, c.table);
    }
  }
}

// Upper-case SQL words pass unchanged, known names become columns and other names just get the
// prefix. Case counts: lower-case like is taken for a name and becomes YEB.like. An item is mapped
// only in its own kind of family, so DQYE is SALK3 in WLJE but stays YEB.DQYE in WLPZJE.
TEST(TranslateToken, MapsKeywordsNamesAndTheFamilysItemsToTheirColumns) {
  struct Case {
    const char* family;
    const char* text;
    const char* expected;
  } cases[] = {
      {"WLJE", "WLBH LIKE '1001%' AND GSDM='1000'", "YEB.MATNR LIKE '1001%' AND YEB.BUKRS='1000'"},
      {"WLJE", "SUBSTR(WLBH,1,4)='1001'", "SUBSTR(YEB.MATNR,1,4)='1001'"},
      {"WLJE", "SUBSTRING(WLBH,1,4)='1001'", "SUBSTRING(YEB.MATNR,1,4)='1001'"},
      {"WLJE", "wlbh like 'A%'", "YEB.wlbh YEB.like 'A%'"},
      {"WLJE", "YWFW IN ('A','B') OR JTDM='800' OR CBZX=1 OR WLFL='X'",
       "YEB.GSBER IN ('A','B') OR YEB.MANDT='800' OR YEB.KOSTL=1 OR YEB.WLFL='X'"},
      {"WLJE", "DQYE", "YEB.SALK3"},
      {"WLSL", "DQYE", "YEB.LBKUM"},
      {"WLFLJE", "DQYE", "YEB.SALK3"},
      {"WLFLSL", "DQYE*2", "YEB.LBKUM*2"},
      {"WLPZJE", "JFFS-DFFS+JFLJ-DFLJ", "YEB.DMBTR-YEB.DMBTR+YEB.DMBTR-YEB.DMBTR"},
      {"WLPZSL", "JFFS", "YEB.MENGE"},
      {"WLCBJE", "JFFS", "YEB.JE"},
      {"WLCBSL", "DFLJ", "YEB.SL"},
      {"WLPZJE", "DQYE", "YEB.DQYE"},
      {"WLJE", "DFFS", "YEB.DFFS"},
      {"WLPZJE", "BWART='101' AND MATNR=YDLX", "YEB.BWART='101' AND YEB.MATNR=YEB.YDLX"},
      {"WLJE", "2>1", "2>1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.text);
    TFFWL f;
    SetFamilyOf(f, c.family);
    EXPECT_BYTES(f.TranslateText("YEB.", "", c.text, false), c.expected);
  }
}

}  // namespace
