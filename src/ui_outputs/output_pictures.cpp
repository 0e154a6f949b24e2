#include "ui_outputs/output_pictures.h"

#include <cstring>

#include "app/app.h"
#include "engine/engine.h"
#include "platform/clock.h"
#include "ui_outputs/output_windows.h"

namespace vesperine {

namespace {

// The compositor renders an unchanged scene again about once a second; during a
// fade the pictures come a tick apart and always differ. Only a picture after a
// pause is compared, so a fade never pays for comparing whole pictures.
constexpr double kCompareAfterQuietS = 0.5;

}  // namespace

bool same_picture(const StreamPicture& a, const StreamPicture& b) {
  if (a == b) return true;
  if (!a || !b || a->size() != b->size()) return false;
  return a->empty() || std::memcmp(a->data(), b->data(), a->size()) == 0;
}

PictureNews take_output_pictures(App& app, GuiContext& gui, std::array<bool, 2> wanted) {
  Frames frames = engine_frames(*app.engine);
  OutputsState& state = app.ui.outputs;
  const StreamPicture* pictures[2] = {&frames.screen_frame, &frames.stream_frame};
  PictureNews news = PictureNews::None;
  if (frames.counter != app.shown_publish_count || !app.textures[0]) {
    app.shown_publish_count = frames.counter;
    const double now = clock_seconds();
    const bool after_quiet = now - state.picture_at_s >= kCompareAfterQuietS;
    state.picture_at_s = now;
    if (after_quiet && app.textures[0] && app.textures[1] && frames.width == state.uploaded_width &&
        same_picture(state.uploaded[0], *pictures[0]) && same_picture(state.uploaded[1], *pictures[1])) {
      state.behind = {false, false};  // both textures hold these pixels already
      return PictureNews::Same;
    }
    state.behind = {true, true};
    news = PictureNews::New;
  }
  const std::size_t expected = std::size_t{frames.width} * frames.height * 4;
  const char* names[2] = {"screen", "stream"};
  for (std::size_t i = 0; i < 2; ++i) {
    if (!wanted[i] || !state.behind[i]) continue;
    state.behind[i] = false;
    const StreamPicture& picture = *pictures[i];
    // A picture of the wrong length is skipped: its texture keeps the last image.
    if (!picture || picture->size() != expected || expected == 0) continue;
    app.textures[i] = gui.upload_texture(names[i], picture->data(), frames.width, frames.height);
    state.uploaded[i] = picture;
  }
  if (news == PictureNews::New) {
    state.uploaded_width = frames.width;
    ++state.pictures_taken;
  }
  return news;
}

bool draw_output_windows_alone(App& app, GuiContext& gui) {
  if (!app.output_windows[0] && !app.output_windows[1]) return false;
  if (app.exit_started_at || app.screenshot_path) return false;
  // Only the pictures the open windows show; the other waits for the main window.
  switch (take_output_pictures(app, gui, {app.output_windows[0].has_value(), app.output_windows[1].has_value()})) {
    case PictureNews::None: return true;
    case PictureNews::Same: return false;  // the main window's regular frame; nothing new to render
    case PictureNews::New: break;
  }
  const auto windows_before = app.output_windows;
  const std::size_t toasts_before = app.toasts.size();
  show_output_windows(app, gui);
  // A window that changed its mode shows in the main window at once.
  const bool changed = windows_before != app.output_windows || toasts_before != app.toasts.size();
  gui.repaint_after_ms(changed ? 0 : kMonitorsFollowMs);
  return true;
}

}  // namespace vesperine
