// Prints the progress form's own settings, for the screenshot test to find the window, its prompt and its bar
// where the form puts them: "window W H prompt LEFT TOP W H bar LEFT TOP W H".
#include <cstdio>

#include "progress/progressshow.h"

int main() {
  const progress::FormSettings& s = TwProgressShow::kSettings;
  std::printf("window %d %d prompt %d %d %d %d bar %d %d %d %d\n", s.nWidth, s.nHeight, s.nPromptLeft, s.nPromptTop,
              s.nPromptWidth, s.nPromptHeight, s.nBarLeft, s.nBarTop, s.nBarWidth, s.nBarHeight);
  return 0;
}
