// The progress window for the screenshot test, through the library's exported interface only (it links the
// shared library: vornix.dll under wine). Shows the window at the position given (default 40 %), prints
// "shown", then keeps the window's messages flowing until its standard input closes (at most a minute).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "progress/progressdlg.h"

int main(int argc, char** argv) {
  int position = argc > 1 ? std::atoi(argv[1]) : 40;
  TProgressDlg dlg(nullptr);
  dlg.SetPosition(position);
  dlg.Show();
  std::atomic<bool> inputClosed{false};
  std::thread watcher([&inputClosed] {
    while (std::fgetc(stdin) != EOF) {
    }
    inputClosed = true;
  });
  std::printf("shown\n");
  std::fflush(stdout);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!inputClosed && std::chrono::steady_clock::now() < deadline) {
    dlg.SetPrompt(dlg.Prompt());  // writing the prompt runs the message pump
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  dlg.Close();
  if (!inputClosed) std::_Exit(1);  // the watcher still holds standard input: leave without flushing it
  watcher.join();
  return 0;
}
