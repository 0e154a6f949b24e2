#include "app/app.h"

#include "app/layout.h"
#include "app/theme.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace vesperine {

App::App(GuiContext&, LaunchArgs args)
    : screenshot_path_(std::move(args.screenshot)), fresh_start_(args.fresh || screenshot_path_.has_value()) {
  setup_style(fonts_, FontFiles{}, 1.0f);
}

void App::update(GuiContext& gui) {
  lay_out_main_window();
  if (screenshot_path_) capture_run(gui);
}

// The panels of the main window. Their contents arrive with the parts that fill them;
// until then each panel is an empty frame.
void App::lay_out_main_window() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  PanelSpace space{ImVec2(0, 0), size};
  if (begin_panel("top", PanelSide::Top, space, {palette::bar, ImVec4(10, 10, 4, 4)}, 62.0f)) {
  }
  end_panel();
  if (begin_panel("status", PanelSide::Bottom, space, {palette::bar, ImVec4(10, 10, 2, 2)}, 28.0f)) {
  }
  end_panel();
  if (library_visible_) {
    if (begin_panel("library", PanelSide::Left, space, {palette::panel, ImVec4(12, 12, 12, 12)}, 0.0f,
                    &library_width_, 320.0f, 520.0f)) {
    }
    end_panel();
  }
  if (begin_panel("graphics", PanelSide::Right, space, {palette::panel, ImVec4(12, 12, 12, 12)}, 0.0f,
                  &graphics_width_, 320.0f, 480.0f)) {
  }
  end_panel();
  if (begin_panel("central", PanelSide::Centre, space, {palette::bar, ImVec4(12, 12, 12, 12)}, 0.0f)) {
  }
  end_panel();
}

void App::capture_run(GuiContext& gui) {
  gui.repaint_after_ms(0);  // a capture run draws continuously
  if (gui.frame_number() + 1 >= 120 && !screenshot_requested_) {
    screenshot_requested_ = true;
    gui.request_window_picture();
  }
  std::optional<WindowPicture> picture = gui.take_window_picture();
  if (!picture) return;
  std::error_code ec;
  if (screenshot_path_->has_parent_path()) std::filesystem::create_directories(screenshot_path_->parent_path(), ec);
  // A capture run exists to produce this picture: failing to write it fails the run.
  std::string why = write_window_picture(*screenshot_path_, *picture);
  if (why.empty()) {
    gui.close_window();
  } else {
    gui.fail_run(std::move(why));
  }
}

void App::on_exit() {}

std::string write_window_picture(const std::filesystem::path& path, const WindowPicture& picture) {
  if (picture.width == 0 || picture.height == 0) return "the window picture was empty";
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  const std::string file = path.string();
  int ok = 0;
  if (ext == ".jpg" || ext == ".jpeg") {
    ok = stbi_write_jpg(file.c_str(), w, h, 4, picture.pixels.data(), 92);
  } else if (ext == ".bmp") {
    ok = stbi_write_bmp(file.c_str(), w, h, 4, picture.pixels.data());
  } else {
    ok = stbi_write_png(file.c_str(), w, h, 4, picture.pixels.data(), w * 4);
  }
  return ok ? std::string() : "could not write " + file;
}

}  // namespace vesperine
