#pragma once
// The application record the shell drives. It grows with the program: for now it
// owns the launch options and carries out the capture run.

#include <filesystem>
#include <optional>
#include <string>

#include "app/gui.h"
#include "app/launch_args.h"
#include "app/theme.h"

namespace vesperine {

class App final : public GuiApp {
 public:
  App(GuiContext& gui, LaunchArgs args);

  void update(GuiContext& gui) override;
  void on_exit() override;

 private:
  void capture_run(GuiContext& gui);
  void lay_out_main_window();

  // UI thread only
  ThemeFonts fonts_;
  bool library_visible_ = true;
  float library_width_ = 372.0f;
  float graphics_width_ = 352.0f;
  std::optional<std::filesystem::path> screenshot_path_;
  bool screenshot_requested_ = false;
  bool fresh_start_ = false;
};

// Writes an opaque RGBA picture in the format the path's extension names (PNG unless
// it says .jpg/.jpeg/.bmp). Returns an empty string, or why it failed.
std::string write_window_picture(const std::filesystem::path& path, const WindowPicture& picture);

}  // namespace vesperine
