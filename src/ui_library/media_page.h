#pragma once
// The Media page: pictures, videos and sound files of the library with their
// actions, the ready-made backgrounds, and the way to the Cameras & screens view.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/library_state.h"
#include "model/records.h"
#include "model/swatches.h"

namespace vesperine {

class App;

// Black, white and dark green.
inline constexpr std::array<Color, 3> SOLID_SWATCHES{{Color{0, 0, 0}, Color{255, 255, 255}, Color{20, 60, 40}}};

// What "Add files…" offers.
inline constexpr const char* kMediaFilterName = "Pictures, videos and music";
std::vector<std::string> media_dialog_extensions();

// The line a card shows under its name when its file can't be used; empty when it can.
std::string media_state_text(MediaFileState state);

// ---- What the cards' buttons do ----
// "Show" and "Play": one slide named after the file, on air at once.
void show_media_file(App& app, const MediaFile& file);
// "Background" and "Loop background".
void use_as_background(App& app, const MediaFile& file);
// "Play now": onto the music list when missing, then plays its first entry.
void play_now(App& app, const std::string& path);
// "Add to music list": appended unless already there.
void add_to_music_list(App& app, const std::string& path);
// "Add files…": the dialog's answer joins the media list.
void choose_media_files(App& app);
// Checks, off the UI thread, the files of the media list not checked yet.
void check_media_files(App& app);

// A card's buttons.
enum class MediaCardButton { Show, Background, AddToBreak, Logo, PlayNow, AddToMusic, Remove };

// What the operator asked for on the page this frame, carried out by apply_media_page.
struct MediaAction {
  bool add_files = false;                 // "Add files…"
  std::optional<Background> background;   // a swatch
  bool open_sources = false;              // "Open Cameras & screens"
  struct CardPress {
    std::size_t index;   // in the media list as drawn
    MediaFile file;      // the entry as drawn
    MediaCardButton button;
  };
  std::optional<CardPress> card;
};

// Draws the page from the media list; `state` keeps the file checks and card heights.
MediaAction media_page(const std::vector<MediaFile>& media, LibraryState& state);
void apply_media_page(App& app, const MediaAction& action);

// Checks the files, draws the page from the App and carries out what was asked.
void media_page(App& app);

}  // namespace vesperine
