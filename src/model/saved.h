// The settings file "vesperine.json" in the data folder: where it lives, how a
// run loads it once at start-up and saves it many times afterwards, and what
// happens to a file that cannot be used.
//
// A file that does not parse is set aside under "vesperine unreadable <local
// time>.json" and the run starts fresh. A file that is there but cannot be read,
// or that could be neither moved nor copied aside, is never overwritten in that
// run: `SavedFile` remembers this and its saves write nothing until the next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/records.h"
#include "platform/folders.h"

namespace vesperine {

inline constexpr std::string_view kSettingsFileName = "vesperine.json";
inline constexpr std::string_view kSettingsTempFileName = "vesperine.json.tmp";

// "Vesperine" in the roaming application data, else in the profile folder, else
// in ".". Creates nothing.
std::filesystem::path data_dir(const KnownFolders& folders);
std::filesystem::path data_dir();  // from the system's folders

// Puts a loaded state back to what a fresh start shows: not live, every graphic
// and the break screen hidden with no fade running, no caption lines, no break
// end time, and on both outputs no black, clear view, previous slide or
// previous background and every fade stamp at -10.0. Slides, backgrounds,
// second sources, looks, mirror, canvas, version and framings stay.
void reset_transient_state(LiveState& state);

struct LoadOutcome {
  enum class Kind {
    Nothing,     // no settings file: start from the defaults, silently
    Loaded,      // `saved` holds the file's record, transient state already reset
    SetAside,    // the file did not parse; it is kept at `path`
    Unreadable,  // the file is at `path` but could not be read or set aside; it is left alone
  };
  Kind kind = Kind::Nothing;
  std::optional<Saved> saved;
  std::filesystem::path path;
  // For SetAside and Unreadable: what to tell the operator; empty otherwise.
  std::string message;
};

// The settings file of one run. Built once by the application shell.
class SavedFile {
 public:
  explicit SavedFile(const KnownFolders& folders);
  SavedFile();  // the system's folders

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path file_path() const;

  // Reads the file once at start-up. Never fails: every failure is folded into
  // the outcome.
  LoadOutcome load_saved();

  // Writes `saved` to a temporary file, flushes it and renames it over the
  // settings file. True when the file now holds `saved`. Never throws; refuses
  // (false) for the rest of the run after `load_saved` found a file it must
  // not overwrite.
  bool write_saved(const Saved& saved);

  bool writes_blocked() const { return writes_blocked_; }

 private:
  KnownFolders folders_;      // immutable after construction
  std::filesystem::path dir_;  // immutable after construction
  bool writes_blocked_ = false;
};

}  // namespace vesperine
