// Slides and Bible passages, the media list, the capture picker, saving, FFmpeg, and the small
// jobs and output-window helpers the start-up and the panels share.
//
// Sections: ---- Toasts ---- | ---- Slides ---- | ---- Media ---- | ---- Saving ----
//           ---- FFmpeg ---- | ---- Jobs ---- | ---- Files ---- | ---- Views ---- | ---- Output windows ----

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "app/actions.h"
#include "app/app.h"
#include "app/count_text.h"
#include "app/displays.h"
#include "bible/passage.h"
#include "engine/operations.h"
#include "model/slides.h"
#include "model/source_key.h"
#include "model/text_util.h"
#include "platform/clock.h"
#include "platform/text_path.h"

namespace vesperine {

// ---- Toasts ----

void push_toast(App& app, std::string text, bool error) { push_toast(app.toasts, std::move(text), error); }

// ---- Slides ----

void show_slide(App& app, std::optional<Slide> slide) {
  const int place = app.place;
  const Transition transition = app.transition;
  // Showing a slide equal to the one on air changes nothing in the live state,
  // so a non-looping video on it is restarted here by stopping its player.
  if (slide && slide->media && slide->media->kind == MediaRefKind::Video && !slide->media->looping) {
    const LiveState live = engine_snapshot(*app.engine);
    if (live.outputs[0].slide == slide || live.outputs[1].slide == slide) {
      app.players().stop_media(SourceKey::video(slide->media->path, false, slide->media->sound).str());
    }
  }
  show_slide_on(*app.engine, place, std::move(slide), transition);
}

void goto_slide(App& app, std::int32_t offset) {
  if (app.slides.empty()) return;
  const std::int64_t last = static_cast<std::int64_t>(app.slides.size()) - 1;
  std::int64_t wanted = -1 + std::int64_t{offset};  // nothing shown, nothing selected: the first slide
  if (app.shown_slide) {
    wanted = static_cast<std::int64_t>(*app.shown_slide) + offset;
  } else if (app.selected_slide) {
    // Nothing of this list is on air yet: the first step puts the highlighted
    // slide itself on air, so a new song starts at its first verse.
    wanted = static_cast<std::int64_t>(*app.selected_slide);
  }
  const auto target = static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, last));
  Slide copy = app.slides[target];
  app.shown_slide = target;
  app.selected_slide = target;
  app.scroll_to_selected = true;
  show_slide(app, std::move(copy));
}

void set_slides(App& app, std::string title, std::vector<Slide> list, std::optional<std::size_t> focus) {
  app.slides = std::move(list);
  app.slides_title = std::move(title);
  app.shown_slide.reset();
  app.selected_slide = focus;
  app.scroll_to_selected = focus.has_value();
}

void show_passage(App& app, std::uint8_t book, std::uint16_t chapter, std::optional<std::uint16_t> verse,
                  std::optional<std::uint16_t> end_verse, bool show) {
  const Bible* bible = current_bible(app.bibles, app.settings.translation);
  app.bible_book = book;
  app.bible_chapter = chapter;
  std::optional<PassageSlides> made;
  // With no Bible at all there is nothing to show; say so like an empty chapter.
  if (bible) made = passage_slides(*bible, book, chapter, verse, end_verse, app.settings.verses_per_slide);
  if (!made) {
    push_toast(app, empty_chapter_text(book, chapter), true);
    return;
  }
  const std::optional<std::size_t> selected = made->selected;
  set_slides(app, std::move(made->title), std::move(made->slides), selected);
  if (!show) return;
  const std::size_t pos = selected.value_or(0);
  app.shown_slide = pos;
  app.selected_slide = pos;
  app.scroll_to_selected = true;
  show_slide(app, std::optional<Slide>(app.slides[pos]));
  remember_passage(app.recent_passages, passage_recent_text(book, chapter, verse, end_verse));
}

// ---- Media ----

void add_media_files(App& app, const std::vector<std::string>& paths) {
  std::size_t added = 0;
  for (const std::string& raw : paths) {
    // A name with bytes that are not text would be stored changed and never found again.
    if (!is_valid_utf8(raw)) {
      push_toast(app, "Skipped a file whose name Vesperine can't read: " + to_valid_utf8(raw) +
                          ". Rename it and add it again.", true);
      continue;
    }
    std::string path = raw;
    std::error_code ec;
    if (std::filesystem::is_directory(path_from_utf8(path), ec)) {
      push_toast(app, "Skipped the folder " + path + ". Add the files inside it instead.", true);
      continue;
    }
    const std::optional<MediaKind> kind = media_kind_for_path(path);
    if (!kind) continue;
    const bool known = std::any_of(app.library.media.begin(), app.library.media.end(),
                                   [&](const MediaFile& m) { return m.path == path; });
    if (known) continue;
    app.library.media.push_back(MediaFile{std::move(path), *kind});
    ++added;
  }
  if (added > 0) push_toast(app, "Added " + count_text(added, "file") + " to Media", false);
}

// ---- Saving ----

namespace {

// One error toast per streak of failures: a full disk must not bury the
// operator in a toast every 20 seconds, nor go unnoticed. A file the run was
// told at start-up it must not overwrite is not reported again.
void note_save(App& app, bool written) {
  if (!written && !app.saved_file.writes_blocked()) {
    if (!app.save_failing) {
      push_toast(app,
                 "Couldn't save your songs and settings to " + utf8_of(app.saved_file.file_path()) +
                     ". Check that the disk has free space and the folder can be written; Vesperine keeps trying.",
                 true);
    }
    app.save_failing = true;
  } else if (written) {
    app.save_failing = false;
  }
}

constexpr double kSaveWaitS = 10.0;

Saved copy_saved(const App& app) { return Saved{app.settings, app.library, engine_snapshot(*app.engine)}; }

// Writes `saved` off the UI thread. Its answer restarts the save interval and
// then writes the newest save asked for meanwhile, so saves land in the order
// they were asked for and one writer at a time uses the file's temporary.
void start_save(App& app, std::shared_ptr<const Saved> saved) {
  app.save_pending = app.jobs.run<bool>(
      "saving", [write = app.write_saved_file, saved] { return write(*saved); },
      [](App& app, JobResult<bool> written) {
        note_save(app, written.value.value_or(false));
        app.last_save = clock_seconds();
        if (app.save_queued) start_save(app, std::exchange(app.save_queued, nullptr));
      });
}

}  // namespace

void save_now(App& app) {
  if (app.fresh_start) return;
  // Once quitting has begun no frame applies a job's answer any more.
  if (app.exit_started_at) {
    save_at_exit(app);
    return;
  }
  // The copy is taken now, on the UI thread; only the writing leaves it.
  auto saved = std::make_shared<const Saved>(copy_saved(app));
  if (app.save_pending.pending()) {
    app.save_queued = std::move(saved);  // an older queued copy holds nothing this one lacks
    return;
  }
  start_save(app, std::move(saved));
}

void save_in_background(App& app) {
  if (app.fresh_start || app.save_pending.pending()) return;
  start_save(app, std::make_shared<const Saved>(copy_saved(app)));
}

void save_at_exit(App& app) {
  if (app.fresh_start) return;
  // A save still under way ends first: two writers must never share the file's temporary.
  app.jobs.wait_finished(app.save_pending, kSaveWaitS);
  app.save_queued.reset();  // older than what is written here
  note_save(app, app.write_saved_file(copy_saved(app)));
  app.last_save = clock_seconds();
}

void wait_for_background_save(App& app) { app.jobs.wait_finished(app.save_pending, kSaveWaitS); }

// ---- FFmpeg ----

void refresh_ffmpeg(App& app) {
  if (app.ffmpeg_pending.pending()) return;
  auto finder = app.ffmpeg_finder;
  if (!finder) finder = [](std::string_view configured) { return find_ffmpeg(configured); };
  // Up to four probes of up to 5 s each: never on the UI thread.
  app.ffmpeg_pending = app.jobs.run<std::optional<FfmpegInfo>>(
      "ffmpeg-search", [finder, configured = app.settings.ffmpeg_path] { return finder(configured); },
      [](App& app, JobResult<std::optional<FfmpegInfo>> found) {
        app.ffmpeg = found.value ? *found.value : std::nullopt;
        app.engine->ffmpeg_path->set(app.ffmpeg ? std::optional<std::filesystem::path>(app.ffmpeg->path)
                                                : std::nullopt);
      });
}

bool still_looking_for_ffmpeg(App& app) {
  if (!app.ffmpeg_pending.pending()) return false;
  push_toast(app, kStillLookingForFfmpegText, false);
  return true;
}

// ---- Jobs ----

void spawn_audio_device_refresh(App& app) {
  if (app.audio_devices_pending.pending()) return;
  app.audio_devices_pending = app.jobs.run<AudioDeviceLists>(
      "audio-device-list", [] { return list_audio_devices(); },
      [](App& app, JobResult<AudioDeviceLists> lists) {
        // A failed listing keeps the lists as they were.
        if (!lists.value) return;
        app.microphone_names = std::move(lists.value->inputs);
        app.speaker_names = std::move(lists.value->outputs);
      },
      // A listing that hangs in the sound server must not block every later refresh.
      kAudioDeviceListTimeoutS);
}

void spawn_display_refresh(App& app) {
  // The window system's monitor list is read at once (it is kept up to date by
  // the shell); only without it does a job ask the X server.
  if (app.monitor_source) {
    if (std::optional<std::string> lines = app.monitor_source()) {
      app.display_list = parse_display_list(*lines);
      return;
    }
  }
  app.jobs.run<std::vector<DisplayInfo>>(
      "display-list", [] { return list_displays(); },
      [](App& app, JobResult<std::vector<DisplayInfo>> displays) {
        if (!displays.value) return;  // the list keeps what it had
        app.display_list = std::move(*displays.value);
      });
}

// ---- Files ----

bool open_file_dialog(App& app, FileDialogRequest request, std::function<void(App&, FileDialogAnswer)> done) {
  if (app.ui.dialogs.file_dialog.pending()) {
    push_toast(app, "A file window is already open. Finish with it first.", true);
    return false;
  }
  app.ui.dialogs.file_dialog = app.jobs.run<FileDialogAnswer>(
      "file-dialog", [chooser = app.file_dialog, request = std::move(request)] { return chooser(request); },
      [done = std::move(done)](App& app, JobResult<FileDialogAnswer> answer) {
        FileDialogAnswer given = answer.value ? std::move(*answer.value) : FileDialogAnswer{{}, answer.error};
        if (!given.error.empty()) push_toast(app, given.error, true);
        done(app, std::move(given));
      });
  return true;
}

// ---- Views ----

void open_setup(App& app, SetupPage page) {
  app.setup_open = true;
  app.setup_page = page;
}

void close_setup(App& app) {
  if (!app.setup_open) return;
  app.setup_open = false;
  save_now(app);
}

void open_library_tab(App& app, LibraryTab tab) { app.library_tab = tab; }

// ---- Output windows ----

std::optional<std::size_t> display_of_window(const App& app) {
  if (!app.window_rect) return std::nullopt;
  const float cx = app.window_rect->x + app.window_rect->width * 0.5f;
  const float cy = app.window_rect->y + app.window_rect->height * 0.5f;
  return display_holding(display_list_copy(app), app.pixels_per_point, cx, cy);
}

void open_projector_output(App& app) {
  if (app.output_windows[0]) {
    app.output_windows[0].reset();
    return;
  }
  // Placeholders only (the list has not arrived): list the monitors now when the
  // window system can, so the choice is made on real displays.
  std::vector<DisplayInfo> displays = display_list_copy(app);
  if (std::none_of(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.rect.has_value(); })) {
    if (app.monitor_source && app.monitor_source()) spawn_display_refresh(app);
    displays = display_list_copy(app);
  }
  const ProjectorChoice choice = choose_projector_display(displays, app.settings.projector_display, display_of_window(app));
  app.output_windows[0] = choice.mode;
  if (choice.toast == ProjectorChoice::Toast::OneDisplay) push_toast(app, kOneDisplayText, false);
  if (choice.toast == ProjectorChoice::Toast::OnMainDisplay) push_toast(app, kOnMainDisplayText, true);
}

}  // namespace vesperine
