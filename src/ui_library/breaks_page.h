#pragma once
// The Breaks & ads page: the break screen's message, countdown, ads and music,
// edited on a copy of the live break scene and written back once per real change.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace vesperine {

class App;

// "Picture: name.png", "Video: clip.mp4", or a text ad's title.
std::string ad_item_label(const AdItem& ad);

// "Add ad": appends a text ad from the New text ad card when its headline is
// not blank, and empties the two fields. False when nothing was added.
bool add_text_ad(App& app, BreakScene& scene);

// Removes music entry i; the playing entry's index moves with an earlier
// removal, and is forgotten when the playing entry itself goes.
void remove_music_entry(App& app, std::size_t index);
// "Add music files…": each path onto the music list and into Media as a sound, never twice.
void add_music_files(App& app, const std::vector<std::string>& paths);
// "Picture or video…": a picture or a video joins the break's ads; other kinds are ignored.
void add_break_media(App& app, const std::string& path);

// What the operator asked for on the page this frame. The page edits a copy of
// the break scene and the New text ad fields in place; the rest is carried out
// by apply_breaks_page.
struct BreaksAction {
  BreakScene scene;                          // the copy, as edited
  bool scene_edited = false;                 // differs from the scene drawn from
  bool add_ad = false;                       // "Add ad"
  bool choose_ad_media = false;              // "Picture or video…"
  std::optional<std::size_t> remove_music;   // ✕ on a music entry
  bool choose_music = false;                 // "Add music files…"
  bool start_break = false;                  // "Start break now"
  bool end_break = false;                    // "End break"
};

// The New text ad card's fields.
struct NewTextAd {
  std::string& headline;
  std::string& details;
  Color& colour;
};

// Draws the page from the live break scene (and whether it shows), the New
// text ad fields, the music list and the entry that plays, if any.
BreaksAction breaks_page(const BreakScene& live, bool showing, NewTextAd new_ad,
                         const std::vector<std::string>& playlist, std::optional<std::size_t> playing);
void apply_breaks_page(App& app, BreaksAction action);

// Draws the page from the App and carries out what was asked.
void breaks_page(App& app);

}  // namespace vesperine
