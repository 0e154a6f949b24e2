#pragma once
// The Breaks & ads page: the break screen's message, countdown, ads and music,
// edited on a copy of the live break scene and written back once per real change.

#include <cstddef>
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

// Draws the page.
void breaks_page(App& app);

}  // namespace vesperine
