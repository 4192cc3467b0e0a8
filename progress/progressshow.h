// Unit Progressshow: the progress form wProgressShow, a borderless always-on-top window of 390 x 55 holding
// the prompt and the bar. The form keeps its controls' state and hands it to the platform's window layer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ansistring.h"
#include "progress/window.h"

class TwProgressShow {
 public:
  TwProgressShow();
  ~TwProgressShow();
  TwProgressShow(const TwProgressShow&) = delete;
  TwProgressShow& operator=(const TwProgressShow&) = delete;

  // The form's own settings and those of its controls.
  static const progress::FormSettings kSettings;

  // Prompt: the label's caption (GBK).
  [[nodiscard]] const AnsiString& Prompt() const { return asPrompt; }
  void SetPrompt(const AnsiString& text);

  // Progress: the bar. The position stays within Min..Max as the platform's bar keeps it; stepping past Max
  // starts over from Min, as the platform's bar does, while StepBy stops at the bounds.
  [[nodiscard]] int Min() const { return nMin; }
  [[nodiscard]] int Max() const { return nMax; }
  [[nodiscard]] int Position() const { return nPosition; }
  [[nodiscard]] int Step() const { return nStep; }
  void SetMin(int value);
  void SetMax(int value);
  void SetPosition(int value);
  void SetStep(int value) { nStep = value; }
  void StepBy(int delta);
  void StepIt();

  // Shows the form centred on the screen (every time it is shown), without making it modal.
  void Show();
  void Hide();
  // The normal close of a form that is not the application's main form: it hides.
  void Close() { Hide(); }
  [[nodiscard]] bool Visible() const { return bVisible; }
  [[nodiscard]] int Left() const { return nLeft; }
  [[nodiscard]] int Top() const { return nTop; }
  [[nodiscard]] int Height() const { return kSettings.nHeight; }
  void SetTop(int top);

  void ProcessMessages() { pWindow->ProcessMessages(); }
  // What the real window shows, and its platform handle.
  [[nodiscard]] progress::WindowView View() const { return pWindow->View(); }
  [[nodiscard]] std::uintptr_t NativeId() const { return pWindow->NativeId(); }
  [[nodiscard]] bool IsOnScreen() const { return pWindow->IsOnScreen(); }
  void ScreenSize(int* width, int* height) const { pWindow->ScreenSize(width, height); }

 private:
  void ApplyBar();

  std::unique_ptr<progress::Window> pWindow;
  AnsiString asPrompt;
  int nMin = 0, nMax = 100, nPosition = 0, nStep = 1;
  bool bVisible = false;
  int nLeft = 0, nTop = 0;
};
