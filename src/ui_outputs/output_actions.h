#pragma once
// What the output menus do: the actions of the monitors' and output windows'
// menus, applied in one place; the labels of the window modes; output
// snapshots. The display rectangles and the choice of the projector's display,
// which the start-up uses too, are in app/displays.h.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/displays.h"

namespace vesperine {

// ---- Actions ----

// The result of an output menu.
struct OutputAction {
  enum class Kind { Close, Window, Mini, Full, ClearText, ToggleClean, ToggleBlack, Snapshot, Record, Live, FindDisplays };
  Kind kind = Kind::Close;
  std::size_t display = 0;  // Full only
  bool operator==(const OutputAction&) const = default;
};

// Applies one menu action to output `index` (0 in-church screen, 1 stream).
void apply_output_action(App& app, int index, OutputAction action);

// Stores a new window mode for the output (none closes it). Full screen on the
// display that holds the main window is refused with an error toast and opens
// as a window instead.
void set_output_window(App& app, int index, std::optional<OutputWindowMode> mode);

// ---- Texts ----

// "Window", "Mini", "Full(2)": part of a window's identity.
std::string output_mode_text(const OutputWindowMode& mode);
// Display d's name cut before " · " and " (", or "Display {d+1}" when the list has no entry d.
std::string display_short_name(const std::vector<DisplayInfo>& displays, std::size_t d);
// "Open in a window", "Mini window on top", "Full screen on Display 2", "No output window".
std::string output_mode_label(const std::optional<OutputWindowMode>& mode, const std::vector<DisplayInfo>& displays);

// ---- Displays ----

// Lists the displays again: at once from the window system when the shell can
// list its monitors, else by the background display-list job.
void refresh_display_list(App& app);

// ---- Snapshots ----

// "Screen snapshot 2026-04-05 10-31-07.png" (index 0) or "Stream snapshot …" (1).
std::string snapshot_file_name(int index, const std::string& local_time);
// The first of "name.png", "name (2).png", "name (3).png"… that neither exists in
// the folder nor is in `taken`.
std::filesystem::path free_snapshot_path(const std::filesystem::path& folder, const std::string& file_name,
                                         const std::set<std::filesystem::path>& taken);
// Saves the output's last published picture as a PNG in the recordings folder,
// off the UI thread; the toast comes when it is written.
void save_output_snapshot(App& app, int index);

}  // namespace vesperine
