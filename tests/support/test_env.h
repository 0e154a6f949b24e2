#pragma once
// Shared helpers for tests: temporary folders and a clock the test drives.

#include <filesystem>
#include <string>

#include "platform/clock.h"

namespace vesperine::test {

// A fresh folder under the system temp folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Installs a ManualClock for the scope of a test.
class ScopedManualClock {
 public:
  ScopedManualClock() { install_test_clock(&clock_); }
  ~ScopedManualClock() { install_test_clock(nullptr); }
  ManualClock& operator*() { return clock_; }
  ManualClock* operator->() { return &clock_; }

 private:
  ManualClock clock_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace vesperine::test
