#pragma once
// A private Xorg server with the dummy video driver and two 1920x1080 monitors
// side by side (DUMMY0 at 0,0 and DUMMY1 at 1920,0), for tests that need the
// window system to list two displays. Xvfb always shows one.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"

namespace vesperine::test {

class DummyXorg {
 public:
  // display() is empty when Xorg or its dummy driver is missing or did not start.
  explicit DummyXorg(const std::filesystem::path& work_dir);
  ~DummyXorg();
  DummyXorg(const DummyXorg&) = delete;
  DummyXorg& operator=(const DummyXorg&) = delete;

  const std::string& display() const { return display_; }
  const std::string& why_not() const { return why_not_; }
  // Runs xrandr with these arguments on the server; true when it succeeded.
  bool xrandr(std::vector<std::string> args) const;

 private:
  std::optional<Process> process_;
  std::string display_;
  std::string why_not_;
};

// The geometry of the first top-level window whose title is exactly `title`,
// from `xwininfo -root -tree` on $DISPLAY: "WxH+X+Y"; empty when none.
std::string window_geometry(const std::string& title);

}  // namespace vesperine::test
