#pragma once
// The On-air graphics tab: the lower third, title, captions, ticker and logo
// cards. Each frame takes one snapshot of what is on air, lets the cards edit
// copies, and hands the copies to the engine once, at the end of the frame, only
// when something changed or a show/hide, caption line or clear was asked for.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/operations.h"
#include "model/records.h"

namespace vesperine {

class App;
class GuiContext;

// The frame's change, as the engine's apply_graphics takes it.
using GraphicsEdit = GraphicsChange;

// ---- Texts ----
std::string lower_third_summary(const LowerThird& lt);
std::string caption_summary(const Caption& caption, std::size_t script_line_count);
std::string logo_summary(const LogoBug& logo);

// ---- Prepared script ----
// The script's caption lines: split at line feeds (a carriage return before one
// dropped), trimmed, blank lines left out.
std::vector<std::string> script_lines(std::string_view text);
// "Next line ▶": the line put on air and the new position; none with no lines.
struct ScriptStep {
  std::string line;
  std::size_t next_pos = 0;
};
std::optional<ScriptStep> step_script(const std::vector<std::string>& lines, std::size_t script_pos);
// The position label, e.g. "3/12" (the position clamped to the line count).
std::string script_position_text(std::size_t script_pos, std::size_t line_count);

// ---- People ----
// Keeps the trimmed person unless the name is blank or the same pair is there.
void save_person(std::vector<Person>& people, std::string_view name, std::string_view title);

// Whether the edit must reach the engine: a changed record (NaN equal to NaN),
// a show/hide, a caption line or a clear.
bool graphics_edit_changes(const GraphicsEdit& edit, const LiveState& snapshot);

// The tab, drawn by the right column when it shows On-air graphics.
void on_air_tab(App& app, GuiContext& gui);

}  // namespace vesperine
