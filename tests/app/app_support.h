#pragma once
// What the App tests share: an App built headless on the fake GUI, with its data
// folder, recordings and temp folder inside a private temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/app.h"
#include "support/fake_gui.h"
#include "support/test_env.h"

namespace vesperine::test {

inline KnownFolders temp_folders(const std::filesystem::path& root) {
  KnownFolders f;
  f.roaming_data = root / "config";
  f.profile = root / "home";
  f.videos = root / "videos";
  f.temp = root / "tmp";
  return f;
}

// No FFmpeg, no sound devices, no device jobs, and a compositor that stops with the App.
inline AppEnv quiet_env(const std::filesystem::path& root) {
  AppEnv env;
  env.folders = temp_folders(root);
  env.find_ffmpeg = [](std::string_view) { return std::optional<FfmpegInfo>(); };
  env.find_ffmpeg_in_background = false;
  env.keep_compositor_handle = true;
  env.start_sound = false;
  env.start_device_jobs = false;
  env.list_displays = [] { return display_names(1, 1); };
  return env;
}

inline LaunchArgs fresh_args() {
  LaunchArgs a;
  a.fresh = true;
  return a;
}

inline std::vector<std::string> toast_texts(const App& app) {
  std::vector<std::string> out;
  for (const Toast& t : app.toasts) out.push_back(t.text);
  return out;
}

inline int count_toasts(const App& app, const std::string& prefix, bool error) {
  return static_cast<int>(std::count_if(app.toasts.begin(), app.toasts.end(), [&](const Toast& t) {
    return t.error == error && t.text.rfind(prefix, 0) == 0;
  }));
}

// A session record as the encoder module makes it, without a process behind it,
// for the App's bookkeeping of sessions that end by themselves.
inline std::shared_ptr<EncoderSession> standing_session(StreamPhase phase, std::string reason = {},
                                                        std::vector<std::string> names = {},
                                                        std::optional<std::filesystem::path> file = {}) {
  auto s = std::make_shared<EncoderSession>();
  s->status = std::make_shared<SharedStreamStatus>();
  s->status->value.phase = phase;
  s->status->value.reason = std::move(reason);
  s->running = std::make_shared<std::atomic<bool>>(phase == StreamPhase::Live);
  s->paused = std::make_shared<std::atomic<bool>>(false);
  s->sound_lost = std::make_shared<std::atomic<std::uint64_t>>(0);
  s->process = std::make_shared<ProcessSlot>();
  s->names = std::move(names);
  s->file = std::move(file);
  s->label = "test";
  return s;
}

}  // namespace vesperine::test
