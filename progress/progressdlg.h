// Unit Progressdlg: TProgressDlg, the exported non-visual component through which a host shows a progress
// window during long work, and Register, which puts it on the palette page "qz DlgPub" of the library's small
// component registry (a host reads the list: the library has no design-time palette of its own).
//
// Exported interface: add new members and functions at the end only.
#pragma once

#include "platform/ansistring.h"
#include "platform/export.h"
#include "progress/component.h"

class TwProgressShow;

class VORNIX_API TProgressDlg : public TComponent {
 public:
  explicit TProgressDlg(TComponent* owner);
  ~TProgressDlg() override;

  // Prompt: the label's caption (GBK). Writing it processes pending window messages.
  [[nodiscard]] AnsiString FGetPrompt() const;
  void FSetPrompt(const AnsiString& value);
  [[nodiscard]] int FGetMax() const;
  void FSetMax(int value);
  [[nodiscard]] int FGetMin() const;
  void FSetMin(int value);
  [[nodiscard]] int FGetPosition() const;
  void FSetPosition(int value);
  [[nodiscard]] int FGetStep() const;
  void FSetStep(int value);

  // The properties under their published names.
  [[nodiscard]] AnsiString Prompt() const { return FGetPrompt(); }
  void SetPrompt(const AnsiString& value) { FSetPrompt(value); }
  [[nodiscard]] int Max() const { return FGetMax(); }
  void SetMax(int value) { FSetMax(value); }
  [[nodiscard]] int Min() const { return FGetMin(); }
  void SetMin(int value) { FSetMin(value); }
  [[nodiscard]] int Position() const { return FGetPosition(); }
  void SetPosition(int value) { FSetPosition(value); }
  [[nodiscard]] int Step() const { return FGetStep(); }
  void SetStep(int value) { FSetStep(value); }
  // The vertical shift applied by Show, as a fraction of the window's height: 0.5 moves it half its height down.
  [[nodiscard]] float OffCenter() const { return fOffCenter; }
  void SetOffCenter(float value) { fOffCenter = value; }

  void Show();
  void Hide();
  void Close();
  void StepBy(int delta);
  void StepIt();

  // The owned form; internal to the library (the form's class is not exported).
  [[nodiscard]] TwProgressShow* Form() const { return pForm; }

 private:
  TwProgressShow* pForm;
  float fOffCenter = 0;
};

namespace Progressdlg {

// Records TProgressDlg on the page "qz DlgPub". Registering again changes nothing.
VORNIX_API void Register();

}  // namespace Progressdlg

// The component registry, in the order of registration. Out-of-range indexes give null.
VORNIX_API int RegisteredComponentCount();
VORNIX_API const char* RegisteredComponentClass(int index);
VORNIX_API const char* RegisteredComponentPage(int index);
