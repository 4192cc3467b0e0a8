// The small window layer behind the progress form: one implementation per platform (Win32 in the DLL, FLTK on
// Linux) and an in-memory one for machines without a display. The form keeps the state; a layer only shows it
// and can read back what the real window shows, so that tests see the screen rather than the form's copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ansistring.h"

namespace progress {

// The form's settings: a borderless, always-on-top window of 390 x 55 with a prompt and a bar.
struct FormSettings {
  const char* asCaption;
  const char* asPrompt;  // GBK
  int nWidth, nHeight;
  int nPromptLeft, nPromptTop, nPromptWidth, nPromptHeight;
  int nBarLeft, nBarTop, nBarWidth, nBarHeight;
  int nFontHeight;  // pixels; the platform font table's "height -12"
};

// What a window shows, read back from the window itself.
struct WindowView {
  bool bVisible = false;
  int nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0;
  AnsiString asCaption;  // GBK
  AnsiString asPrompt;   // GBK
  int nMin = 0, nMax = 0, nPosition = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void SetPrompt(std::string_view gbk) = 0;
  virtual void SetBar(int min, int max, int position) = 0;
  // Makes the window visible with its top-left corner at left, top (screen pixels), above the others.
  virtual void Show(int left, int top) = 0;
  virtual void Hide() = 0;
  // Runs the platform's message pump on the calling thread until nothing is pending.
  virtual void ProcessMessages() = 0;
  virtual void ScreenSize(int* width, int* height) const = 0;
  [[nodiscard]] virtual WindowView View() const = 0;
  // The platform's handle (HWND, X window id), for asking later whether the window still exists.
  [[nodiscard]] virtual std::uintptr_t NativeId() const = 0;
  [[nodiscard]] virtual bool IsOnScreen() const = 0;  // false for the in-memory layer
};

// The platform's window, or null when there is none to be had (no layer built, no display).
std::unique_ptr<Window> OpenPlatformWindow(const FormSettings& settings);
[[nodiscard]] bool PlatformWindowExists(std::uintptr_t id);

std::unique_ptr<Window> OpenMemoryWindow(const FormSettings& settings);
[[nodiscard]] bool MemoryWindowExists(std::uintptr_t id);

// The platform's window when it can be had, else the in-memory one.
inline std::unique_ptr<Window> OpenWindow(const FormSettings& settings) {
  auto window = OpenPlatformWindow(settings);
  return window ? std::move(window) : OpenMemoryWindow(settings);
}
[[nodiscard]] inline bool WindowExists(std::uintptr_t id) {
  return MemoryWindowExists(id) || PlatformWindowExists(id);
}

}  // namespace progress
