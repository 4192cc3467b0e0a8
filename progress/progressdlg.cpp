// The progress component: properties pass through to the owned form; prompt changes and visibility changes
// let the platform's message pump run, so the window repaints while the host's long job goes on.
#include "progress/progressdlg.h"

#include <cstring>
#include <vector>

#include "progress/progressshow.h"

// The base constructor enters the dialog in a non-null owner's list, so that owner deletes it
// later. The form is no component and appears in no such list, which leaves its deletion to the
// destructor below.
TProgressDlg::TProgressDlg(TComponent* owner) : TComponent(owner), pForm(new TwProgressShow) {}

TProgressDlg::~TProgressDlg() {
  if (pForm) {
    delete pForm;
    pForm = nullptr;
  }
}

AnsiString TProgressDlg::FGetPrompt() const { return pForm->Prompt(); }

// Pending events are dispatched before this returns, so handlers of the host can run inside the
// call.
void TProgressDlg::FSetPrompt(const AnsiString& value) {
  pForm->SetPrompt(value);
  pForm->ProcessMessages();
}

int TProgressDlg::FGetMax() const { return pForm->Max(); }
// The form clamps the position at once and forgets the old value: on the initial 0..100 range, a
// position of 150 set before a maximum of 200 stays at 100. Set the bounds first.
void TProgressDlg::FSetMax(int value) { pForm->SetMax(value); }
int TProgressDlg::FGetMin() const { return pForm->Min(); }
void TProgressDlg::FSetMin(int value) { pForm->SetMin(value); }
int TProgressDlg::FGetPosition() const { return pForm->Position(); }
void TProgressDlg::FSetPosition(int value) { pForm->SetPosition(value); }
int TProgressDlg::FGetStep() const { return pForm->Step(); }
void TProgressDlg::FSetStep(int value) { pForm->SetStep(value); }

// The form centres itself anew on each call, so the shift never adds up. It has to follow the
// form's Show, which overwrites the top: on a screen 768 high, 356 becomes 383 with a fraction of
// 0.5.
void TProgressDlg::Show() {
  pForm->Show();
  // Truncated toward zero: 55 * 0.5 moves the window 27 pixels down.
  pForm->SetTop(pForm->Top() + static_cast<int>(static_cast<float>(pForm->Height()) * fOffCenter));
  pForm->ProcessMessages();
}

void TProgressDlg::Hide() {
  pForm->Hide();
  pForm->ProcessMessages();
}

// The form survives, so Show works again afterwards.
void TProgressDlg::Close() {
  pForm->Close();
  pForm->ProcessMessages();
}

// From 90 on 0..100, StepBy(30) stops at 100, while StepIt with a step of 30 wraps to 19.
void TProgressDlg::StepBy(int delta) { pForm->StepBy(delta); }
void TProgressDlg::StepIt() { pForm->StepIt(); }

namespace {

struct RegisteredComponent {
  const char* asClass;
  const char* asPage;
};

// Built on first use, so registration also works during static initialisation.
std::vector<RegisteredComponent>& Registry() {
  static std::vector<RegisteredComponent> registry;
  return registry;
}

// The pointer goes stale when the registry grows; callers read it at once and hand out only the
// string literals.
const RegisteredComponent* Entry(int index) {
  const auto& registry = Registry();
  return index >= 0 && static_cast<std::size_t>(index) < registry.size() ? &registry[index] : nullptr;
}

}  // namespace

namespace Progressdlg {

void Register() {
  static constexpr RegisteredComponent kEntry = {"TProgressDlg", "qz DlgPub"};
  for (const auto& entry : Registry()) {
    if (std::strcmp(entry.asClass, kEntry.asClass) == 0) return;
  }
  Registry().push_back(kEntry);
}

}  // namespace Progressdlg

int RegisteredComponentCount() { return static_cast<int>(Registry().size()); }

const char* RegisteredComponentClass(int index) {
  const auto* entry = Entry(index);
  return entry ? entry->asClass : nullptr;
}

const char* RegisteredComponentPage(int index) {
  const auto* entry = Entry(index);
  return entry ? entry->asPage : nullptr;
}
