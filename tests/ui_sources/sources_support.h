#pragma once
// What the Cameras & screens tests share: an App on the fake GUI with a stand-in
// FFmpeg and camera lister, drawn with the view open. Until the centre strip
// draws the view itself, the wrapper draws it in a window of its own; once the
// strip does, the wrapper sees the view was drawn and leaves it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/fake_gui.h"
#include "support/test_env.h"
#include "../app/app_support.h"
#include "ui_sources/sources_view.h"

namespace vesperine::test {

class SourcesViewApp final : public GuiApp {
 public:
  // The main window is made tall, so the whole view fits the centre strip
  // without scrolling and every control can be found on screen.
  explicit SourcesViewApp(std::unique_ptr<App> app) : app_(std::move(app)) {
    ImGui::GetIO().DisplaySize = ImVec2(1600, 2400);
  }
  void update(GuiContext& gui) override {
    if (own_window) {
      // Only the test's window, at the test's width, draws the view.
      app_->sources_view_open = false;
      app_->update(gui);
      app_->sources_view_open = true;
    } else {
      app_->update(gui);
    }
    if (app_->sources_view_open && (own_window || app_->ui.sources.drawn_frame != gui.frame_number() + 1)) {
      ImGui::SetNextWindowPos(ImVec2(300, 20));
      ImGui::SetNextWindowSize(ImVec2(width, 900));
      ImGui::Begin("sources test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      sources_view(*app_, gui);
      ImGui::End();
    }
  }
  void on_exit() override { app_->on_exit(); }
  App& app() { return *app_; }
  float width = 1000.0f;
  bool own_window = false;  // draw the view only in the test's window (a width of the test's choosing)

 private:
  std::unique_ptr<App> app_;
};

// Cameras the stand-in lister reports; changed by the test between searches.
struct CameraStandIn {
  std::mutex mutex;
  std::vector<SourceChoice> cameras;  // guarded by mutex
  int searches = 0;                   // guarded by mutex
  std::function<void()> hold;         // runs inside each search (a hang, a wait)
};

inline AppEnv sources_env(const std::filesystem::path& root, std::shared_ptr<CameraStandIn> stand_in,
                          bool with_ffmpeg = true) {
  AppEnv env = quiet_env(root);
  if (with_ffmpeg) {
    env.find_ffmpeg = [](std::string_view) { return std::optional<FfmpegInfo>(FfmpegInfo{"/stand-in/ffmpeg", "", {}, false}); };
  }
  env.list_cameras = [stand_in](const std::filesystem::path&) {
    std::function<void()> hold;
    {
      std::lock_guard lock(stand_in->mutex);
      ++stand_in->searches;
      hold = stand_in->hold;
    }
    if (hold) hold();
    std::lock_guard lock(stand_in->mutex);
    std::vector<SourceChoice> list = stand_in->cameras;
    list.push_back({kWholeDesktopId, "Whole desktop", 1});
    return list;
  };
  return env;
}

inline bool drawn(const FakeGui& gui, const std::string& label) { return gui.probe.find(label) != nullptr; }

// Writes an "ffmpeg" script into dir that lists the named cameras (as FFmpeg
// lists DirectShow devices) and plays SMPTE bars through the real FFmpeg for
// any of them opened as a V4L2 device. A file "unplugged" in dir makes the
// listing empty and opening fail, as with a camera pulled out. Returns its path.
inline std::string write_ffmpeg_stand_in(const std::filesystem::path& dir, const std::string& real_ffmpeg,
                                         const std::vector<std::string>& cameras) {
  const std::filesystem::path script = dir / "ffmpeg";
  std::ofstream out(script);
  out << "#!/bin/bash\n"
         "DIR=\"$(dirname \"$0\")\"\n"
         "for a in \"$@\"; do if [ \"$a\" = \"-list_devices\" ]; then\n"
         "  sleep 1\n"
         "  if [ ! -e \"$DIR/unplugged\" ]; then\n";
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    out << "    echo '[dshow @ 0] \"" << cameras[i] << "\" (video)' >&2\n"
        << "    echo '[dshow @ 0]   Alternative name \"@device_pnp_" << i << "\"' >&2\n";
  }
  out << "  fi\n"
         "  echo 'dummy: Immediate exit requested' >&2; exit 1; fi; done\n"
         "out=()\n"
         "while [ $# -gt 0 ]; do\n"
         "  if [ \"$1\" = \"-f\" ] && [ \"$2\" = \"v4l2\" ]; then\n"
         "    while [ $# -gt 0 ] && [ \"$1\" != \"-i\" ]; do shift; done; shift 2\n"
         "    if [ -e \"$DIR/unplugged\" ]; then echo 'Camera: No such device' >&2; exit 1; fi\n"
         "    out+=(-re -f lavfi -i smptebars=size=640x360:rate=30); continue\n"
         "  fi\n"
         "  out+=(\"$1\"); shift\n"
         "done\n"
         "exec " << real_ffmpeg << " \"${out[@]}\"\n";
  out.close();
  std::filesystem::permissions(script, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  return script.string();
}

}  // namespace vesperine::test
