/*
 * Starts Xorg on the dummy driver, learns its display number from a pipe, waits until a client can
 * connect, and then lays out two monitors through the xrandr tool. Each step needs the one before
 * it, and a step that fails leaves a reason in why_not() and display() empty. The server runs
 * until the object is destroyed. A separate helper reads a window's geometry out of xwininfo's
 * text.
 */
#include "support/xorg_dummy.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace vesperine::test {

namespace {

// The virtual screen is 1920 + 1920 = 3840 wide, room for both monitors in a row. The mode
// refreshes at 148.5 MHz / (2200 x 1125) = 60 Hz with lines at 67.5 kHz, both inside the monitor's
// ranges; a mode outside them would be dropped.
constexpr const char* kConfig = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
)";

}  // namespace

DummyXorg::DummyXorg(const std::filesystem::path& work_dir) {
  if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")) {
    why_not_ = "the Xorg dummy driver is not installed (xserver-xorg-video-dummy)";
    return;
  }
  const auto conf = work_dir / "dummy.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before Xorg
  // reads it.
  std::ofstream(conf) << kConfig;
  SpawnOptions options;
  options.stdout_mode = Stdio::Pipe;
  options.die_with_parent = true;
  auto spawned = spawn_process({"Xorg", "-displayfd", "1", "-config", conf.string(), "-noreset", "-nolisten", "tcp",
                                "-logfile", (work_dir / "xorg.log").string()},
                               options);
  if (!spawned.ok()) {
    why_not_ = "Xorg did not start";
    return;
  }
  process_ = std::move(spawned.process);
  UniqueFd out = process_->take_stdout();
  LineReader reader(out.get());
  std::string line;
  if (!reader.next(line) || line.empty()) {
    why_not_ = "Xorg gave no display number";
    return;
  }
  const std::string display = ":" + line;
  bool reached = false;
  // Up to 200 tries 20 ms apart, so about 4 s of waiting.
  for (int i = 0; i < 200 && !reached; ++i) {
    if (Display* d = XOpenDisplay(display.c_str())) {
      XCloseDisplay(d);
      reached = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Must be set before the calls below, since xrandr() passes display_ on its command line.
  display_ = display;
  // A plain query first makes the server probe its outputs; GLFW reads only the
  // cached state, which lists DUMMY1 as connected only after a probe.
  if (!reached || !xrandr({"-q"}) || !xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0"}) ||
      !xrandr({"--addmode", "DUMMY1", "1920x1080"}) ||
      !xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--right-of", "DUMMY0"}) || !xrandr({"-q"})) {
    why_not_ = "xrandr could not set up two monitors";
    display_.clear();
  }
}

DummyXorg::~DummyXorg() {
  if (!process_) return;
  process_->kill();
  process_->wait();
}

// Blocks until the tool exits, with no time limit of its own.
bool DummyXorg::xrandr(std::vector<std::string> args) const {
  args.insert(args.begin(), {"xrandr", "-display", display_});
  auto spawned = spawn_process(args, SpawnOptions{});
  return spawned.ok() && spawned.process->wait().success();
}

// Works on a line such as `0x200001 "Card": ("a" "b")  640x480+10+20  +10+20`: it finds the quoted
// title, skips past the closing bracket and takes the next word, 640x480+10+20.
std::string window_geometry(const std::string& title) {
  FILE* pipe = popen("xwininfo -root -tree 2>/dev/null", "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  pclose(pipe);
  const std::string quoted = "\"" + title + "\"";
  // The quotes and the colon make the match exact: "Card" is not found in a window titled "Card
  // 2".
  std::size_t at = text.find(quoted + ":");
  if (at == std::string::npos) return {};
  const std::size_t close = text.find(')', at);
  const std::size_t eol = text.find('\n', at);
  // A bracket beyond the end of the line belongs to another window.
  if (close == std::string::npos || close > eol) return {};
  std::size_t start = text.find_first_not_of(' ', close + 1);
  const std::size_t end = text.find(' ', start);
  return text.substr(start, end - start);
}

}  // namespace vesperine::test
