#pragma once
// "Church & Bible": the church name (the on-air logo's text), the loaded
// Bibles, and adding a verse-per-line Bible file, kept in the data folder's
// "bibles" so that it loads again at every start.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bible/bible.h"
#include "model/records.h"

namespace vesperine {

class App;

struct ChurchAction {
  bool name_changed = false;  // the field edited Settings::church_name in place
  bool add_bible = false;
};

ChurchAction church_page(Settings& settings, const std::vector<Bible>& bibles, const std::string& bible_status);
void apply_church(App& app, const ChurchAction& action);

// What reading, parsing and keeping a Bible file gave. Made off the UI thread:
// it touches no App.
struct BibleFileOutcome {
  std::string stem;
  std::optional<Bible> bible;  // parsed; its code is given on the UI thread
  std::string read_error;      // the file could not be read
  bool copy_kept = false;      // "{stem}.txt" replaced in the folder
};
// Reads the file, parses it, and only when it is a Bible writes its copy into `folder`.
BibleFileOutcome read_bible_file_for_adding(const std::filesystem::path& path, const std::filesystem::path& folder);
// Puts a parsed Bible into the list (replacing a file Bible of the same name,
// never a built-in one), gives the file Bibles the codes the next start will give
// them, and returns the status line.
std::string add_bible_outcome(std::vector<Bible>& bibles, std::string& translation, BibleFileOutcome outcome,
                              const std::filesystem::path& folder);

// Opens the file dialog and adds the chosen file as the page's "Add" does.
void add_bible_file(App& app);

void church_page(App& app);

}  // namespace vesperine
