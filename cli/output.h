// Standard output for the whole run: std::cout writes through this buffer straight to file descriptor 1, which
// keeps the reason of the first write that failed (a full disk, a closed descriptor) for the one check at the
// end; what comes after that failure is dropped.
#pragma once

#include <array>
#include <streambuf>

class StandardOutput final : public std::streambuf {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Writes what is left: 0, or the errno of the first write that failed.
  [[nodiscard]] int Finish();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  std::array<char, 8192> buffer_{};
  int error_ = 0;
  std::streambuf* previous_;
};
