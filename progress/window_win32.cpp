// The progress window on Windows, with the ANSI API so that the GBK texts go to the controls as they are: a
// WS_POPUP window kept topmost, a raised panel edge, a static prompt in 宋体 and the common-controls bar.
#include <windows.h>
#include <commctrl.h>

#include "progress/window.h"

namespace progress {
namespace {

constexpr char kClassName[] = "TwProgressShow";
constexpr char kFaceSimSun[] = "\xCB\xCE\xCC\xE5";  // 宋体 in GBK, whatever the compiler's character set

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      // The panel that fills the form: one raised edge, light above and left, shadow below and right.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      DrawEdge(dc, &rc, BDR_RAISEDINNER, BF_RECT);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      // A form that is not the main form hides on close; only the component's destructor destroys it.
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

bool RegisterFormClass(HINSTANCE instance) {
  static const bool registered = [instance] {
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&icc)) return false;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FormProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

HINSTANCE ThisModule() {
  // The DLL's own instance (or the program's, in a static link): the class belongs to whoever holds this code.
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&FormProc), &module);
  return module;
}

AnsiString WindowText(HWND hwnd) {
  int n = GetWindowTextLengthA(hwnd);
  AnsiString text(static_cast<std::size_t>(n) + 1, '\0');
  n = GetWindowTextA(hwnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return text;
}

class Win32Window final : public Window {
 public:
  Win32Window(HWND form, HWND prompt, HWND bar, HFONT font, const FormSettings& settings)
      : form_(form), prompt_(prompt), bar_(bar), font_(font), settings_(settings) {}
  ~Win32Window() override {
    DestroyWindow(form_);
    DeleteObject(font_);
  }

  void SetPrompt(std::string_view gbk) override {
    AnsiString text(gbk);
    SetWindowTextA(prompt_, text.c_str());
    FitPrompt(text);
  }
  void SetBar(int min, int max, int position) override {
    SendMessageA(bar_, PBM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
    SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }
  void Show(int left, int top) override {
    // Not activated: the host's window keeps the keyboard while its job runs (and wine, with no window
    // manager to hand the focus over, would wait two seconds for one on every show).
    SetWindowPos(form_, HWND_TOPMOST, left, top, settings_.nWidth, settings_.nHeight,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    UpdateWindow(form_);
  }
  void Hide() override { ShowWindow(form_, SW_HIDE); }
  void ProcessMessages() override {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The host's own loop must still see its quit request.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  void ScreenSize(int* width, int* height) const override {
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
  }
  [[nodiscard]] WindowView View() const override {
    WindowView view;
    view.bVisible = IsWindowVisible(form_) != FALSE;
    RECT rc;
    GetWindowRect(form_, &rc);
    view.nLeft = rc.left;
    view.nTop = rc.top;
    view.nWidth = rc.right - rc.left;
    view.nHeight = rc.bottom - rc.top;
    view.asCaption = WindowText(form_);
    view.asPrompt = WindowText(prompt_);
    view.nMin = static_cast<int>(SendMessageA(bar_, PBM_GETRANGE, TRUE, 0));
    view.nMax = static_cast<int>(SendMessageA(bar_, PBM_GETRANGE, FALSE, 0));
    view.nPosition = static_cast<int>(SendMessageA(bar_, PBM_GETPOS, 0, 0));
    return view;
  }
  [[nodiscard]] std::uintptr_t NativeId() const override { return reinterpret_cast<std::uintptr_t>(form_); }
  [[nodiscard]] bool IsOnScreen() const override { return true; }

  // The label sizes itself to its text, as an auto-sized label does: 66 pixels for the first prompt.
  void FitPrompt(const AnsiString& text) {
    HDC dc = GetDC(prompt_);
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(prompt_, dc);
    int width = text.empty() ? 0 : size.cx;
    SetWindowPos(prompt_, nullptr, 0, 0, width, settings_.nPromptHeight, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(form_, nullptr, TRUE);
  }

 private:
  HWND form_, prompt_, bar_;
  HFONT font_;
  FormSettings settings_;
};

}  // namespace

std::unique_ptr<Window> OpenPlatformWindow(const FormSettings& settings) {
  HINSTANCE instance = ThisModule();
  if (!RegisterFormClass(instance)) return nullptr;
  HWND form = CreateWindowExA(WS_EX_TOPMOST, kClassName, settings.asCaption, WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                              settings.nWidth, settings.nHeight, nullptr, nullptr, instance, nullptr);
  if (!form) return nullptr;  // no window station to draw on: the form lives in memory instead
  HFONT font = CreateFontA(-settings.nFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           kFaceSimSun);
  HWND prompt = CreateWindowExA(0, "STATIC", settings.asPrompt, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                settings.nPromptLeft, settings.nPromptTop, settings.nPromptWidth,
                                settings.nPromptHeight, form, nullptr, instance, nullptr);
  HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, settings.nBarLeft, settings.nBarTop,
                             settings.nBarWidth, settings.nBarHeight, form, nullptr, instance, nullptr);
  if (!prompt || !bar) {
    DestroyWindow(form);
    DeleteObject(font);
    return nullptr;
  }
  SendMessageA(prompt, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageA(bar, PBM_SETSTEP, 1, 0);
  auto window = std::make_unique<Win32Window>(form, prompt, bar, font, settings);
  window->FitPrompt(settings.asPrompt);
  return window;
}

bool PlatformWindowExists(std::uintptr_t id) { return IsWindow(reinterpret_cast<HWND>(id)) != FALSE; }

}  // namespace progress
