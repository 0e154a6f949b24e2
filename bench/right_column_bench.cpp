// The right column's UI-thread cost per frame, headless (the fake GUI: Dear
// ImGui builds the frame's draw lists, nothing is rendered). Each tab is drawn
// with all of its sections open, inside the column's frame as the main window
// draws it. Baseline, measured in the same run: the same column frame with its
// tab chips and an empty content area.
//
// The Sound tab repaints every 60 ms while shown; its idle share of one core on
// the UI thread is reported as the `core_share_at_60ms` counter (frame time /
// 60 ms).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "app/app.h"
#include "shell/right_column.h"
#include "support/fake_gui.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

struct Column {
  test::TempDir dir;
  test::FakeGui gui;
  std::unique_ptr<App> app;

  Column() {
    AppEnv env;
    KnownFolders f;
    f.roaming_data = dir.path() / "config";
    f.profile = dir.path() / "home";
    f.videos = dir.path() / "videos";
    f.temp = dir.path() / "tmp";
    env.folders = f;
    env.find_ffmpeg = [](std::string_view) { return std::optional<FfmpegInfo>(); };
    env.keep_compositor_handle = true;
    env.start_sound = false;
    env.start_device_jobs = false;
    LaunchArgs args;
    args.fresh = true;
    app = std::make_unique<App>(gui, args, env);
    gui.frame(*app);  // fonts, style and display size in place
    for (RightTab tab : {RightTab::Graphics, RightTab::Sound, RightTab::Look}) {
      for (const char* t : {"Lower third", "Title", "Captions", "Ticker", "Logo & live badge", "Microphone", "Music",
                            "Outputs", "Text", "Effects", "Background", "Transition"}) {
        app->open_sections.insert({tab, t});
      }
    }
    // Device names as a real machine lists them, so the Sound tab does not ask for them.
    app->microphone_names = {"Built-in microphone", "USB mixer"};
  }

  // One ImGui frame holding only the column, as main_window.cpp frames it.
  void frame(bool content) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(1248, 56));
    ImGui::SetNextWindowSize(ImVec2(352, 856));
    ImGui::Begin("graphics", nullptr, ImGuiWindowFlags_NoDecoration);
    graphics_tabs(*app, gui);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::BeginChild("right", ImVec2(0, 0));
    if (content) graphics_panel(*app, gui);
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
  }
};

Column& column() {
  static Column c;
  return c;
}

void BM_EmptyColumn(benchmark::State& state) {
  Column& c = column();
  for (auto _ : state) c.frame(false);
}
BENCHMARK(BM_EmptyColumn)->Unit(benchmark::kMicrosecond);

void BM_Tab(benchmark::State& state) {
  Column& c = column();
  c.app->right_tab = static_cast<RightTab>(state.range(0));
  for (auto _ : state) c.frame(true);
  // How long the empty column took, measured right after in the same run.
  const auto t0 = std::chrono::steady_clock::now();
  constexpr int kBaselineFrames = 200;
  for (int i = 0; i < kBaselineFrames; ++i) c.frame(false);
  const double baseline_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kBaselineFrames;
  state.counters["x_empty_column"] = benchmark::Counter(
      baseline_s * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["core_share_at_60ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.060,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  c.app->right_tab = RightTab::Graphics;
}
BENCHMARK(BM_Tab)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same tab with every section closed (headers, status lines and the Sound
// tab's meters only): what the column costs while the operator is not editing.
void BM_TabClosed(benchmark::State& state) {
  Column& c = column();
  const auto open = c.app->open_sections;
  c.app->open_sections.clear();
  c.app->right_tab = static_cast<RightTab>(state.range(0));
  for (auto _ : state) c.frame(true);
  c.app->open_sections = open;
  c.app->right_tab = RightTab::Graphics;
}
BENCHMARK(BM_TabClosed)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesperine
