// The in-memory window: what a machine without a display (a server, a test run without X) shows, which is
// nothing; it keeps what a real window would show so that the form's behaviour can be checked anywhere.
#include <set>

#include "progress/window.h"

namespace progress {
namespace {

// A nominal screen, so that centring means the same on every machine without a display.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

std::set<std::uintptr_t>& LiveWindows() {
  static std::set<std::uintptr_t> live;
  return live;
}

class MemoryWindow final : public Window {
 public:
  explicit MemoryWindow(const FormSettings& settings) {
    view_.nWidth = settings.nWidth;
    view_.nHeight = settings.nHeight;
    view_.asCaption = settings.asCaption;
    view_.asPrompt = settings.asPrompt;
    LiveWindows().insert(NativeId());
  }
  ~MemoryWindow() override { LiveWindows().erase(NativeId()); }

  void SetPrompt(std::string_view gbk) override { view_.asPrompt = AnsiString(gbk); }
  void SetBar(int min, int max, int position) override {
    view_.nMin = min;
    view_.nMax = max;
    view_.nPosition = position;
  }
  void Show(int left, int top) override {
    view_.nLeft = left;
    view_.nTop = top;
    view_.bVisible = true;
  }
  void Hide() override { view_.bVisible = false; }
  void ProcessMessages() override {}
  void ScreenSize(int* width, int* height) const override {
    *width = kScreenWidth;
    *height = kScreenHeight;
  }
  [[nodiscard]] WindowView View() const override { return view_; }
  [[nodiscard]] std::uintptr_t NativeId() const override { return reinterpret_cast<std::uintptr_t>(this); }
  [[nodiscard]] bool IsOnScreen() const override { return false; }

 private:
  WindowView view_;
};

}  // namespace

std::unique_ptr<Window> OpenMemoryWindow(const FormSettings& settings) {
  return std::make_unique<MemoryWindow>(settings);
}

bool MemoryWindowExists(std::uintptr_t id) { return LiveWindows().count(id) != 0; }

}  // namespace progress
