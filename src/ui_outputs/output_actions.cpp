// Sections: ---- Actions ---- | ---- Texts ---- | ---- Displays ---- | ---- Snapshots ----

#include "ui_outputs/output_actions.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "app/actions.h"
#include "engine/operations.h"
#include "platform/folders.h"
#include "platform/text_path.h"

namespace vesperine {

// ---- Actions ----

void set_output_window(App& app, int index, std::optional<OutputWindowMode> mode) {
  if (index < 0 || index > 1) return;
  if (mode && mode->kind == OutputWindowMode::Kind::Full && display_of_window(app) == mode->display) {
    push_toast(app, kOnMainDisplayText, true);
    mode = OutputWindowMode{OutputWindowMode::Kind::Window, 0};
  }
  app.output_windows[static_cast<std::size_t>(index)] = mode;
}

void apply_output_action(App& app, int index, OutputAction action) {
  using Kind = OutputAction::Kind;
  if (index < 0 || index > 1) return;
  switch (action.kind) {
    case Kind::Close: set_output_window(app, index, std::nullopt); break;
    case Kind::Window: set_output_window(app, index, OutputWindowMode{OutputWindowMode::Kind::Window, 0}); break;
    case Kind::Mini: set_output_window(app, index, OutputWindowMode{OutputWindowMode::Kind::Mini, 0}); break;
    case Kind::Full:
      set_output_window(app, index, OutputWindowMode{OutputWindowMode::Kind::Full, action.display});
      break;
    case Kind::ClearText:
      clear_slide(*app.engine, app.transition, index);
      app.shown_slide.reset();
      break;
    case Kind::ToggleClean: toggle_clean(*app.engine, index, app.place); break;
    case Kind::ToggleBlack: toggle_black(*app.engine, index, app.place); break;
    case Kind::Snapshot: save_output_snapshot(app, index); break;
    case Kind::Record:
      if (app.recording_session) {
        stop_recording(app);
      } else {
        start_recording(app);
      }
      break;
    case Kind::Live:
      if (app.live_session) {
        app.confirm_end_open = true;  // the confirmation decides
      } else {
        go_live(app);
      }
      break;
    case Kind::FindDisplays: refresh_display_list(app); break;
  }
}

// ---- Texts ----

std::string output_mode_text(const OutputWindowMode& mode) {
  switch (mode.kind) {
    case OutputWindowMode::Kind::Window: return "Window";
    case OutputWindowMode::Kind::Mini: return "Mini";
    case OutputWindowMode::Kind::Full: return "Full(" + std::to_string(mode.display) + ")";
  }
  return "Window";
}

std::string display_short_name(const std::vector<DisplayInfo>& displays, std::size_t d) {
  std::string name = d < displays.size() ? displays[d].name : "Display " + std::to_string(d + 1);
  if (const auto cut = name.find(" \u00b7 "); cut != std::string::npos) name.resize(cut);
  if (const auto cut = name.find(" ("); cut != std::string::npos) name.resize(cut);
  return name;
}

std::string output_mode_label(const std::optional<OutputWindowMode>& mode, const std::vector<DisplayInfo>& displays) {
  if (!mode) return "No output window";
  switch (mode->kind) {
    case OutputWindowMode::Kind::Window: return "Open in a window";
    case OutputWindowMode::Kind::Mini: return "Mini window on top";
    case OutputWindowMode::Kind::Full: return "Full screen on " + display_short_name(displays, mode->display);
  }
  return "No output window";
}

// ---- Displays ----

void refresh_display_list(App& app) { spawn_display_refresh(app); }

// ---- Snapshots ----

std::string snapshot_file_name(int index, const std::string& local_time) {
  return std::string(index == 0 ? "Screen" : "Stream") + " snapshot " + local_time + ".png";
}

std::filesystem::path free_snapshot_path(const std::filesystem::path& folder, const std::string& file_name,
                                         const std::set<std::filesystem::path>& taken) {
  const std::filesystem::path name = path_from_utf8(file_name);
  const std::string stem = utf8_of(name.stem());
  const std::string ext = utf8_of(name.extension());
  for (int n = 1;; ++n) {
    const std::filesystem::path candidate = folder / path_from_utf8(n == 1 ? file_name : stem + " (" + std::to_string(n) + ")" + ext);
    std::error_code ec;
    if (!taken.contains(candidate) && !std::filesystem::exists(candidate, ec) && !ec) return candidate;
    if (n > 10000) return candidate;  // a folder that cannot be read: the write reports it
  }
}

namespace {

// Off the UI thread: the first free name that no other snapshot job holds,
// looked for on the disk without holding the lock.
std::filesystem::path claim_snapshot_path(SnapshotNames& names, const std::filesystem::path& folder,
                                          const std::string& file_name) {
  std::set<std::filesystem::path> taken;
  for (;;) {
    {
      std::lock_guard lock(names.mutex);
      taken = names.taken;
    }
    const std::filesystem::path candidate = free_snapshot_path(folder, file_name, taken);
    std::lock_guard lock(names.mutex);
    // A folder that cannot be read gives the same name again: the write reports it.
    if (names.taken.insert(candidate).second || taken.contains(candidate)) return candidate;
  }
}

}  // namespace

void save_output_snapshot(App& app, int index) {
  if (index < 0 || index > 1) return;
  // The pictures are shared, never copied under the engine's lock.
  const Frames frames = engine_frames(*app.engine);
  const StreamPicture picture = index == 0 ? frames.screen_frame : frames.stream_frame;
  const std::filesystem::path folder = path_from_utf8(app.settings.record_dir);
  const std::size_t bytes = std::size_t{frames.width} * frames.height * 4;
  // An empty or relative folder would put the picture wherever the program was
  // started from: refuse instead.
  if (!picture || bytes == 0 || picture->size() < bytes || folder.empty() || folder.is_relative()) {
    push_toast(app, "Couldn't save the picture", true);
    return;
  }
  struct Written {
    std::filesystem::path path;
    std::string error;  // empty when written
  };
  const std::uint32_t width = frames.width, height = frames.height;
  ++app.ui.outputs.snapshots_pending;
  // The folder is made and the name found on the job's thread: both touch the disk.
  app.jobs.run<Written>(
      "snapshot",
      [names = app.ui.outputs.snapshot_names, folder,
       file_name = snapshot_file_name(index, local_time_text("%Y-%m-%d %H-%M-%S")), picture, width, height, bytes] {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);  // a failure shows when the file is written
        Written written{claim_snapshot_path(*names, folder, file_name), {}};
        WindowPicture image{width, height, std::vector<std::uint8_t>(picture->begin(), picture->begin() + bytes)};
        written.error = write_window_picture(written.path, image);
        // Written or failed, the name is free to look for on the disk again.
        std::lock_guard lock(names->mutex);
        names->taken.erase(written.path);
        return written;
      },
      [](App& app, JobResult<Written> written) {
        --app.ui.outputs.snapshots_pending;
        if (written.value && written.value->error.empty()) {
          push_toast(app, "Saved " + utf8_of(written.value->path), false);
        } else {
          push_toast(app, "Couldn't save the picture", true);
        }
      });
}

}  // namespace vesperine
