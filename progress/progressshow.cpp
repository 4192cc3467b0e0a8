// The progress form: its settings as a table, and the bar's rules in one place for every platform.
#include "progress/progressshow.h"

#include <algorithm>

#include "platform/texts.h"

const progress::FormSettings TwProgressShow::kSettings = {
    "Processing", txt::kProgressPrompt,
    390, 55,          // client size; no border, so also the window's size
    10, 6, 66, 12,    // the prompt label
    10, 24, 368, 19,  // the bar
    12,
};

TwProgressShow::TwProgressShow() : pWindow(progress::OpenWindow(kSettings)), asPrompt(kSettings.asPrompt) {
  ApplyBar();
}

TwProgressShow::~TwProgressShow() = default;

void TwProgressShow::SetPrompt(const AnsiString& text) {
  asPrompt = text;
  pWindow->SetPrompt(asPrompt);
}

void TwProgressShow::ApplyBar() {
  // A range given upside down keeps its position at the lower bound, as the platform's bar does.
  nPosition = nMax >= nMin ? std::clamp(nPosition, nMin, nMax) : nMin;
  pWindow->SetBar(nMin, nMax, nPosition);
}

void TwProgressShow::SetMin(int value) {
  nMin = value;
  ApplyBar();
}

void TwProgressShow::SetMax(int value) {
  nMax = value;
  ApplyBar();
}

void TwProgressShow::SetPosition(int value) {
  nPosition = value;
  ApplyBar();
}

void TwProgressShow::StepBy(int delta) {
  // In 64 bits: a delta near the int range must not overflow before it is clamped.
  long long next = static_cast<long long>(nPosition) + delta;
  nPosition = static_cast<int>(std::clamp<long long>(next, nMin, std::max(nMin, nMax)));
  ApplyBar();
}

void TwProgressShow::StepIt() {
  long long range = static_cast<long long>(nMax) - nMin;
  long long next = static_cast<long long>(nPosition) + nStep;
  if (range > 0 && next > nMax) next = nMin + (next - nMax - 1) % range;  // 100 + 1 on 0..100 starts at 0
  if (range > 0 && next < nMin) next = nMax - (nMin - next - 1) % range;
  nPosition = static_cast<int>(std::clamp<long long>(next, nMin, std::max(nMin, nMax)));
  ApplyBar();
}

void TwProgressShow::Show() {
  int screenWidth = 0, screenHeight = 0;
  pWindow->ScreenSize(&screenWidth, &screenHeight);
  nLeft = (screenWidth - kSettings.nWidth) / 2;
  nTop = (screenHeight - kSettings.nHeight) / 2;
  bVisible = true;
  pWindow->Show(nLeft, nTop);
}

void TwProgressShow::SetTop(int top) {
  nTop = top;
  if (bVisible) pWindow->Show(nLeft, nTop);
}

void TwProgressShow::Hide() {
  bVisible = false;
  pWindow->Hide();
}
