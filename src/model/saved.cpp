#include "model/saved.h"

#include "model/defaults.h"
#include "model/json.h"
#include "model/text_util.h"
#include "platform/file_io.h"
#include "platform/text_path.h"

namespace vesperine {

namespace {

// A settings file this large is not one Vesperine wrote; it is set aside
// rather than read into memory.
constexpr std::size_t kMaxSettingsBytes = std::size_t(256) << 20;

std::string path_text(const std::filesystem::path& p) { return to_valid_utf8(utf8_of(p)); }

}  // namespace

std::filesystem::path data_dir(const KnownFolders& folders) {
  if (folders.roaming_data) return *folders.roaming_data / "Vesperine";
  if (folders.profile) return *folders.profile / "Vesperine";
  return std::filesystem::path(".") / "Vesperine";
}

std::filesystem::path data_dir() { return data_dir(system_known_folders()); }

void reset_transient_state(LiveState& state) {
  state.is_live = false;
  for (Showable* show : {&state.lower_third.show, &state.title.show, &state.caption.show, &state.ticker.show,
                         &state.logo.show, &state.brk.show}) {
    show->visible = false;
    show->t0 = kLongAgo;
  }
  state.caption.lines.clear();
  state.brk.ends_at.reset();
  for (OutputLive& o : state.outputs) {
    o.prev_slide.reset();
    o.prev_background.reset();
    o.black = false;
    o.clean = false;
    o.bg_t0 = o.slide_t0 = o.black_t0 = o.pip_t0 = o.clean_t0 = kLongAgo;
  }
}

SavedFile::SavedFile(const KnownFolders& folders) : folders_(folders), dir_(data_dir(folders)) {}

SavedFile::SavedFile() : SavedFile(system_known_folders()) {}

std::filesystem::path SavedFile::file_path() const { return dir_ / path_from_utf8(kSettingsFileName); }

LoadOutcome SavedFile::load_saved() {
  LoadOutcome out;
  const std::filesystem::path file = file_path();
  try {
    const FileRead read = read_whole_file(file, kMaxSettingsBytes);
    if (read.status == FileReadStatus::Missing) return out;
    if (read.status == FileReadStatus::Failed) {
      // Treating this as "no file" would let the first save wipe out the
      // operator's songs and settings because of a passing fault.
      writes_blocked_ = true;
      out.kind = LoadOutcome::Kind::Unreadable;
      out.path = file;
      out.message = "Vesperine couldn't open its saved songs and settings (" + read.error +
                    "), so it started fresh and won't save anything until it is restarted. The file is at " +
                    path_text(file);
      return out;
    }
    if (read.status == FileReadStatus::Ok) {
      SavedParse parsed = parse_saved(read.bytes, settings_default(folders_));
      if (parsed.saved) {
        reset_transient_state(parsed.saved->state);
        out.kind = LoadOutcome::Kind::Loaded;
        out.saved = std::move(parsed.saved);
        return out;
      }
      // Why it failed is of no use to the operator and is not kept.
    }

    const std::filesystem::path aside =
        dir_ / path_from_utf8("vesperine unreadable " + local_time_text("%Y-%m-%d %H-%M-%S") + ".json");
    if (move_file_private(file, aside) || copy_file_private(file, aside)) {
      out.kind = LoadOutcome::Kind::SetAside;
      out.path = aside;
      out.message = "Vesperine couldn't read its saved songs and settings, so it started fresh. "
                    "The old file is kept at " + path_text(aside);
      return out;
    }
  } catch (const std::exception&) {
    // Out of memory or a file-system error: fall through and leave the file alone.
  }
  // Neither moved nor copied: the only copy is still in place, so nothing of
  // this run may replace it.
  writes_blocked_ = true;
  out.kind = LoadOutcome::Kind::Unreadable;
  out.path = file;
  out.message = "Vesperine couldn't read its saved songs and settings, so it started fresh. The old file could "
                "not be set aside, so it stays at " + path_text(file) +
                " and nothing will be saved over it until Vesperine is restarted.";
  return out;
}

bool SavedFile::write_saved(const Saved& saved) {
  if (writes_blocked_) return false;
  try {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);  // a failure shows in the write below
    const std::optional<std::string> text = serialize_saved(saved);
    if (!text) return false;
    return replace_file_durably(dir_ / path_from_utf8(kSettingsTempFileName), file_path(), *text);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vesperine
