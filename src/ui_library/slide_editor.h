#pragma once
// The "Edit slides" window over the main window: one song, announcement or
// title set at a time, edited on a working copy.

#include <string_view>

#include "model/records.h"

namespace vesperine {

class App;
class GuiContext;
struct SlideEditor;

// "Song lyrics", "Announcement", "Titles", or "Other" for kinds not offered.
std::string_view slide_kind_name(SlideKind kind);

// What the window's buttons asked for in one frame.
struct EditorButtons {
  bool open = true;     // cleared by Cancel
  bool save = false;
  bool remove = false;  // Delete
};

// After the window is drawn: Save, else Delete, else stay open, else Cancel.
void finish_slide_editor(App& app, SlideEditor editor, EditorButtons pressed);

// Draws the window while an item is open in it.
void slide_editor_window(App& app, GuiContext& gui);

}  // namespace vesperine
