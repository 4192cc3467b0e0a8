// The progress component against whatever window the machine gives it: the in-memory one without a display,
// the FLTK window under X, the Win32 window in the DLL. Every check reads the window back (View), so under a
// display these are checks of the real window. VORNIX_PROGRESS_ON_SCREEN=1 demands a real one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gbk_test_util.h"
#include "progress/progressdlg.h"
#include "progress/progressshow.h"

namespace {

// Checks the progress component by driving it through its public methods and reading the result
// back from the form's window view. Most tests build a fresh ownerless TProgressDlg, perform a few
// operations and compare the view, often together with the component's own getters, so that a
// component and window that disagree are noticed. The bar rules run from a table, placement is
// measured against a centred reference window, and the lifetime tests follow a native window id
// past the destruction of its component. The view can be read while the form is hidden.
progress::WindowView ViewOf(const TProgressDlg& dlg) { return dlg.Form()->View(); }

TEST(ProgressDlg, RunsOnARealWindowWhenTheRunAsksForOne) {
  const char* demand = std::getenv("VORNIX_PROGRESS_ON_SCREEN");
  // The null test has to come first, because a std::string cannot be built from a null pointer.
  // Any value other than exactly "1" skips the test.
  if (!demand || std::string(demand) != "1") GTEST_SKIP() << "in-memory window allowed here";
  TProgressDlg dlg(nullptr);
  EXPECT_TRUE(dlg.Form()->IsOnScreen());
}

TEST(ProgressDlg, ANewComponentShowsTheDesignedWindowCentred) {
  TProgressDlg dlg(nullptr);
  EXPECT_FALSE(ViewOf(dlg).bVisible) << "the form starts hidden";
  dlg.Show();
  auto view = ViewOf(dlg);
  EXPECT_TRUE(view.bVisible);
  EXPECT_BYTES(view.asCaption, "Processing");
  EXPECT_BYTES(view.asPrompt, "正在执行...");
  EXPECT_BYTES(dlg.Prompt(), "正在执行...");
  EXPECT_EQ(view.nMin, 0);
  EXPECT_EQ(view.nMax, 100);
  EXPECT_EQ(view.nPosition, 0);
  EXPECT_EQ(dlg.Step(), 1);
  EXPECT_EQ(view.nWidth, 390);
  EXPECT_EQ(view.nHeight, 55);
  int screenWidth = 0, screenHeight = 0;
  // The screen size comes from the form itself, so the expected position holds on whatever display
  // is in use. On a screen of 1024 x 768 the window would stand at (1024 - 390) / 2 = 317 and (768
  // - 55) / 2 = 356, the half pixel being dropped.
  dlg.Form()->ScreenSize(&screenWidth, &screenHeight);
  EXPECT_EQ(view.nLeft, (screenWidth - 390) / 2);
  EXPECT_EQ(view.nTop, (screenHeight - 55) / 2);
}

TEST(ProgressDlg, PromptReadsBackWhatWasWritten) {
  // The texts mix double-byte and ASCII characters and include an empty one, which must replace
  // the previous prompt and not leave it standing.
  static const char* const kTexts[] = {"正在计算物料余额...", "Step 2 of 5", "", "帐套 001：WLJE_(0,0,0,1001,DQYE,0)"};
  TProgressDlg dlg(nullptr);
  dlg.Show();
  for (const char* text : kTexts) {
    SCOPED_TRACE(Hex(text));
    dlg.SetPrompt(text);
    EXPECT_BYTES(dlg.Prompt(), text);
    EXPECT_BYTES(ViewOf(dlg).asPrompt, text);
  }
}

// The bar's rules, each case from a fresh component: range, step and start, then one operation.
enum class Op { kStepIt, kStepBy, kSetMax, kSetMin, kSetPosition };
// One row of the bar table: the state to set up, one operation, and the state expected after it.
// The argument is ignored for kStepIt, which uses the step instead.
struct BarCase {
  const char* name;
  int min, max, step, start;
  Op op;
  int argument;
  int expectedMin, expectedMax, expectedPosition;
};

// StepIt and StepBy differ at the ends of the range: StepBy stops there, while StepIt wraps. The
// range 0 to 100 holds 101 positions, so 95 + 10 = 105 comes round to 105 - 101 = 4. Reaching 100
// exactly does not wrap.
constexpr BarCase kBarCases[] = {
    {"StepIt advances by the step", 0, 100, 1, 0, Op::kStepIt, 0, 0, 100, 1},
    {"StepIt with a step of 7", 0, 100, 7, 40, Op::kStepIt, 0, 0, 100, 47},
    {"StepIt reaches Max exactly", 0, 100, 10, 90, Op::kStepIt, 0, 0, 100, 100},
    {"StepIt past Max starts over from Min", 0, 100, 10, 95, Op::kStepIt, 0, 0, 100, 4},
    {"StepIt with a negative step", 0, 100, -5, 40, Op::kStepIt, 0, 0, 100, 35},
    {"StepBy advances by the delta", 0, 100, 1, 10, Op::kStepBy, 25, 0, 100, 35},
    {"StepBy goes back with a negative delta", 0, 100, 1, 10, Op::kStepBy, -4, 0, 100, 6},
    {"StepBy stops at Max", 0, 100, 1, 90, Op::kStepBy, 50, 0, 100, 100},
    {"StepBy stops at Min", 0, 100, 1, 10, Op::kStepBy, -50, 0, 100, 0},
    {"StepBy with a huge delta does not overflow", 0, 100, 1, 50, Op::kStepBy, 2147483647, 0, 100, 100},
    {"Max below the position pulls it down", 0, 100, 1, 80, Op::kSetMax, 50, 0, 50, 50},
    {"Max above keeps the position", 0, 100, 1, 80, Op::kSetMax, 1000, 0, 1000, 80},
    {"Min above the position pulls it up", 0, 100, 1, 10, Op::kSetMin, 30, 30, 100, 30},
    {"Negative Min keeps the position", 0, 100, 1, 10, Op::kSetMin, -20, -20, 100, 10},
    {"Position within the range", 0, 100, 1, 0, Op::kSetPosition, 40, 0, 100, 40},
    {"Position above Max stays at Max", 0, 100, 1, 0, Op::kSetPosition, 150, 0, 100, 100},
    {"Position below Min stays at Min", 10, 20, 1, 15, Op::kSetPosition, 3, 10, 20, 10},
};

TEST(ProgressDlg, TheBarStepsAndKeepsItsPositionWithinItsRange) {
  for (const auto& c : kBarCases) {
    SCOPED_TRACE(c.name);
    TProgressDlg dlg(nullptr);
    // The range is set before the position, because a position is held within the range in force
    // when it is written. Setting the start first would test it against the range of a new
    // component.
    dlg.SetMin(c.min);
    dlg.SetMax(c.max);
    dlg.SetStep(c.step);
    dlg.SetPosition(c.start);
    switch (c.op) {
      case Op::kStepIt: dlg.StepIt(); break;
      case Op::kStepBy: dlg.StepBy(c.argument); break;
      case Op::kSetMax: dlg.SetMax(c.argument); break;
      case Op::kSetMin: dlg.SetMin(c.argument); break;
      case Op::kSetPosition: dlg.SetPosition(c.argument); break;
    }
    EXPECT_EQ(dlg.Min(), c.expectedMin);
    EXPECT_EQ(dlg.Max(), c.expectedMax);
    EXPECT_EQ(dlg.Position(), c.expectedPosition);
    // The window is compared as well as the component, since a change of range or position has to
    // reach both.
    auto view = ViewOf(dlg);
    EXPECT_EQ(view.nMin, c.expectedMin);
    EXPECT_EQ(view.nMax, c.expectedMax);
    EXPECT_EQ(view.nPosition, c.expectedPosition);
  }
}

TEST(ProgressDlg, OffCenterMovesTheTopEdgeByAFractionOfTheHeight) {
  struct Case {
    float offCenter;
    int shift;
  };
  // The shift is the height of 55 times the fraction, cut towards zero: 0.5 gives 27.5 and so 27,
  // 0.25 gives 13.75 and so 13, and -0.5 gives -27, where rounding down would give -28.
  static constexpr Case kCases[] = {{0.0f, 0}, {0.5f, 27}, {-1.0f, -55}, {0.25f, 13}, {-0.5f, -27}};
  TProgressDlg centred(nullptr);
  centred.Show();
  const auto base = ViewOf(centred);
  centred.Hide();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offCenter);
    TProgressDlg dlg(nullptr);
    dlg.SetOffCenter(c.offCenter);
    // Exact comparison of floats is sound here because all the fractions in the table are exact in
    // binary.
    EXPECT_EQ(dlg.OffCenter(), c.offCenter);
    dlg.Show();
    auto view = ViewOf(dlg);
    EXPECT_EQ(view.nTop, base.nTop + c.shift);
    EXPECT_EQ(view.nLeft, base.nLeft);
    // Shown again, it is centred again before the shift: the shifts do not add up.
    dlg.Hide();
    dlg.Show();
    EXPECT_EQ(ViewOf(dlg).nTop, base.nTop + c.shift);
  }
}

TEST(ProgressDlg, HideAndCloseMakeTheWindowInvisibleAndShowBringsItBack) {
  TProgressDlg dlg(nullptr);
  dlg.Show();
  dlg.SetPosition(40);
  dlg.Hide();
  EXPECT_FALSE(ViewOf(dlg).bVisible);
  dlg.Show();
  EXPECT_TRUE(ViewOf(dlg).bVisible);
  dlg.Close();
  EXPECT_FALSE(ViewOf(dlg).bVisible);
  dlg.Show();
  auto view = ViewOf(dlg);
  EXPECT_TRUE(view.bVisible);
  // The position set before Hide and Close is still there, which it would not be if Show built a
  // new form with its bar at 0.
  EXPECT_EQ(view.nPosition, 40) << "the form is the same one, never recreated";
}

TEST(ProgressDlg, DestroyingTheComponentWhileShownRemovesTheWindow) {
  auto dlg = std::make_unique<TProgressDlg>(nullptr);
  dlg->Show();
  // The id must be taken while the component lives, since the form cannot be asked for it after
  // the reset. The check that the window exists keeps the final one from passing on an id that
  // never named a window.
  const auto id = dlg->Form()->NativeId();
  ASSERT_TRUE(progress::WindowExists(id));
  dlg.reset();
  EXPECT_FALSE(progress::WindowExists(id));
}

TEST(ProgressDlg, DestroyingTheOwnerDestroysTheComponentAndItsWindow) {
  auto owner = std::make_unique<TComponent>(nullptr);
  // The owner deletes this component, so the test keeps only a raw pointer and must neither delete
  // it nor use it after the owner's reset.
  auto* dlg = new TProgressDlg(owner.get());
  EXPECT_EQ(dlg->Owner(), owner.get());
  dlg->Show();
  const auto id = dlg->Form()->NativeId();
  ASSERT_TRUE(progress::WindowExists(id));
  owner.reset();
  EXPECT_FALSE(progress::WindowExists(id));
}

TEST(ProgressDlg, RegisterPutsTheComponentOnThePageQzDlgPubOnce) {
  Progressdlg::Register();
  // A second registration must not add a second entry. The count of 1 also relies on no other
  // component being registered in the same test program.
  Progressdlg::Register();
  ASSERT_EQ(RegisteredComponentCount(), 1);
  EXPECT_STREQ(RegisteredComponentClass(0), "TProgressDlg");
  EXPECT_STREQ(RegisteredComponentPage(0), "qz DlgPub");
  // An index outside the list, above or below, gives a null pointer instead of a text.
  EXPECT_EQ(RegisteredComponentClass(1), nullptr);
  EXPECT_EQ(RegisteredComponentPage(-1), nullptr);
}

}  // namespace
