// The progress window on Linux with FLTK 1.3: an override-redirect window (borderless and above the others
// with or without a window manager), a raised box as the panel, a label box and an Fl_Progress. FLTK takes
// UTF-8, so this file is compiled without the GBK execution character set and converts the form's texts.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <iconv.h>

#include <cerrno>
#include <string>

#include "progress/window.h"

namespace progress {
namespace {

// Xft does not fall back per glyph: the prompt needs a CJK font named outright (Debian's fonts-wqy-zenhei).
constexpr Fl_Font kPromptFont = FL_FREE_FONT;
constexpr char kPromptFace[] = " WenQuanYi Zen Hei";  // leading blank: the regular style in FLTK's naming
constexpr int kLabelInset = 3;

// Converts between GBK and UTF-8; a byte that does not convert becomes "?" so a bad text still shows.
std::string Convert(const char* to, const char* from, std::string_view text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  while (inLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out.push_back('?');
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

std::string Utf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk); }
AnsiString Gbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8); }

// FLTK ends the process when it cannot open its display; the display is opened here first, so that a machine
// without one gets the in-memory window instead. It stays open for the life of the process, as FLTK's does.
bool OpenDisplay() {
  static const bool opened = [] {
    if (fl_display) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    fl_open_display(display);
    Fl::set_font(kPromptFont, kPromptFace);
    return true;
  }();
  return opened;
}

class FltkWindow final : public Window {
 public:
  explicit FltkWindow(const FormSettings& settings) : settings_(settings) {
    Fl_Group::current(nullptr);
    window_ = new Fl_Window(settings.nWidth, settings.nHeight);
    window_->copy_label(settings.asCaption);
    window_->clear_border();
    window_->set_override();
    new Fl_Box(FL_THIN_UP_BOX, 0, 0, settings.nWidth, settings.nHeight, nullptr);
    prompt_ = new Fl_Box(settings.nPromptLeft, settings.nPromptTop, settings.nPromptWidth, settings.nPromptHeight);
    prompt_->box(FL_NO_BOX);
    prompt_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    prompt_->labelfont(kPromptFont);
    prompt_->labelsize(settings.nFontHeight);
    bar_ = new Fl_Progress(settings.nBarLeft, settings.nBarTop, settings.nBarWidth, settings.nBarHeight);
    bar_->box(FL_THIN_DOWN_BOX);
    bar_->color(FL_BACKGROUND_COLOR);
    bar_->selection_color(fl_rgb_color(0, 0, 128));  // navy, the highlight colour of the Windows window
    window_->end();
    SetPrompt(settings.asPrompt);
  }
  ~FltkWindow() override {
    delete window_;
    XFlush(fl_display);  // the window leaves the screen now, not at the next event
  }

  void SetPrompt(std::string_view gbk) override {
    std::string text = Utf8(gbk);
    prompt_->copy_label(text.c_str());
    // The label sizes itself to its text, as an auto-sized label does.
    fl_font(kPromptFont, settings_.nFontHeight);
    int width = text.empty() ? 0 : static_cast<int>(fl_width(text.c_str()) + 0.5);
    // FLTK draws an inside label kLabelInset pixels in from the box's edges: widen the box by as much, so
    // that the text itself starts at the designed place.
    prompt_->resize(settings_.nPromptLeft - kLabelInset, settings_.nPromptTop, width + 2 * kLabelInset,
                    settings_.nPromptHeight);
    window_->redraw();
  }
  void SetBar(int min, int max, int position) override {
    min_ = min;
    max_ = max;
    bar_->minimum(static_cast<float>(min));
    bar_->maximum(static_cast<float>(max));
    bar_->value(static_cast<float>(position));
  }
  void Show(int left, int top) override {
    window_->position(left, top);
    if (!window_->shown()) window_->show();
    XRaiseWindow(fl_display, fl_xid(window_));
    Fl::flush();
    XSync(fl_display, False);
  }
  void Hide() override {
    window_->hide();
    XSync(fl_display, False);
  }
  void ProcessMessages() override {
    Fl::check();
    XSync(fl_display, False);
  }
  void ScreenSize(int* width, int* height) const override {
    *width = DisplayWidth(fl_display, fl_screen);
    *height = DisplayHeight(fl_display, fl_screen);
  }
  [[nodiscard]] WindowView View() const override {
    WindowView view;
    view.asCaption = Gbk(window_->label() ? window_->label() : "");
    view.asPrompt = Gbk(prompt_->label() ? prompt_->label() : "");
    view.nMin = min_;
    view.nMax = max_;
    view.nPosition = static_cast<int>(bar_->value() + (bar_->value() < 0 ? -0.5f : 0.5f));
    if (!window_->shown()) return view;
    // Place, size and state as the X server has them.
    ::Window xid = fl_xid(window_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(fl_display, xid, &attributes)) return view;
    ::Window child;
    XTranslateCoordinates(fl_display, xid, RootWindow(fl_display, fl_screen), 0, 0, &view.nLeft, &view.nTop, &child);
    view.nWidth = attributes.width;
    view.nHeight = attributes.height;
    view.bVisible = attributes.map_state == IsViewable;
    return view;
  }
  [[nodiscard]] std::uintptr_t NativeId() const override {
    return window_->shown() ? static_cast<std::uintptr_t>(fl_xid(window_)) : 0;
  }
  [[nodiscard]] bool IsOnScreen() const override { return true; }

 private:
  FormSettings settings_;
  Fl_Window* window_;
  Fl_Box* prompt_;
  Fl_Progress* bar_;
  int min_ = 0, max_ = 0;  // Fl_Progress keeps floats; the bounds are kept whole here
};

}  // namespace

std::unique_ptr<Window> OpenPlatformWindow(const FormSettings& settings) {
  if (!OpenDisplay()) return nullptr;
  return std::make_unique<FltkWindow>(settings);
}

bool PlatformWindowExists(std::uintptr_t id) {
  if (id == 0 || !fl_display) return false;
  XSync(fl_display, False);
  // Looked up among the root's children: asking for a destroyed window's attributes would raise an X error.
  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  bool found = false;
  if (XQueryTree(fl_display, RootWindow(fl_display, fl_screen), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = children[i] == id;
    if (children) XFree(children);
  }
  return found;
}

}  // namespace progress
