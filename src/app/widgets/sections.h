#pragma once
// The pieces every tab of the right column is built from: section cards, the
// collapsible section header with its status line and right-end control, the
// SHOW/HIDE pill, the set of open sections, the "Show on" row and the one-line
// summary of a text.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/state/right_state.h"
#include "app/widgets/layout.h"
#include "app/widgets/palette.h"
#include "model/records.h"

namespace vesperine {

class App;

using OpenSections = std::set<std::pair<RightTab, std::string>>;

// ---- Open sections ----
bool section_open(const OpenSections& open, RightTab tab, const std::string& title);
// Removes the key when present, adds it when absent.
void add_section_key(OpenSections& open, RightTab tab, const std::string& title);

// ---- Cards ----
inline constexpr float kCardMargin = 10.0f;
inline constexpr float kCardGap = 6.0f;
// A section card across the column's whole width. Scope-bound, like Card.
class SectionCard {
 public:
  SectionCard();
  ~SectionCard();
  SectionCard(const SectionCard&) = delete;
  SectionCard& operator=(const SectionCard&) = delete;
  // Width inside the card's margins.
  float inner_width() const { return inner_width_; }

 private:
  float inner_width_;
  Card card_;
};
// The width left in the current row of a card (its right margin kept free).
float card_avail();

// ---- Header ----
// What sits at the right end of a header: its size and how to draw it.
struct HeaderControl {
  float width = 0.0f;
  float height = 0.0f;
  std::function<void()> draw;
};
// The section's header row; returns whether its title area was clicked.
bool section_header(bool open, const std::string& title, std::optional<Rgb> dot, const std::string& status,
                    const HeaderControl& control = {});
// The green HIDE / grey SHOW pill; returns whether it was clicked.
bool show_hide_pill(bool shown);
HeaderControl show_hide_control(bool shown, bool& clicked);
Rgb graphic_status_colour(bool visible);

// ---- Shared pieces of the graphics sections ----
// "Show on" and the Screen and Stream chips, each flipping its flag.
void show_on_row(Where& where);
// Small grey text (12 points, muted).
void small_grey_text(const std::string& text);
// The first non-blank line, trimmed, cut to n characters with "…" after them.
std::string ellipsize(std::string_view text, std::size_t max_chars);

}  // namespace vesperine
