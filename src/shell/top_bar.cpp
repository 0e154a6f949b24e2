// The top bar.
//
// Sections: ---- Texts ---- | ---- Clicks ----
//           ---- Brand, picture mode, transition ---- | ---- Live controls ---- | ---- Bar ----

#include "shell/top_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/sound_strip.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "model/text_util.h"
#include "stream/destinations.h"
#include "ui_sound/top_bar_sound.h"

namespace vesperine {

namespace {

// Draws the bar across the top of the window and carries out what the operator pressed on it.
// Small text functions turn the frame's state and time into labels, which the drawing functions
// below use. The pickers and the live controls change nothing themselves: each notes a press in an
// optional that top_bar owns, and press_top_bar_button acts on it after drawing. The bar fills
// from both ends, with the sound area in the middle, sized by the controls' width that the App
// keeps from the frame before.
constexpr float kBigButtonHeight = 38.0f;

}  // namespace

// ---- Texts ----

bool top_bar_compact(float panel_width) { return panel_width < kCompactBelowWidth; }

std::string time_on_air_text(double seconds) { return duration_text(seconds); }

// The live button and the recording label both take their clock from here. `now` is in seconds and
// has to be on the same clock as the status; live_controls passes the frame's time.
std::string session_time_text(const StreamStatus& status, double now) {
  return time_on_air_text(seconds_of(stream_elapsed(status, duration_of_seconds(now))));
}

// Whether a session exists decides the look, not its phase: a stream that is still connecting is
// already red and already ends on a press, which matches press_top_bar_button testing
// app.live_session. The destination count matters only while off air: 0 or 1 gives "GO LIVE", 3
// gives "GO LIVE (3)".
LiveButtonLook live_button_look(const std::optional<StreamStatus>& live, std::size_t live_destinations, bool compact,
                                double now) {
  LiveButtonLook look;
  if (live) {
    // Every phase other than Starting shows the clock, so a stream in trouble can still be read
    // and ended.
    look.text = live->phase == StreamPhase::Starting ? "CONNECTING…" : "END LIVE  " + session_time_text(*live, now);
    look.fill = palette::red;
    look.min_width = compact ? 0.0f : 150.0f;
    look.ends_live = true;
    return look;
  }
  look.text = live_destinations < 2 ? std::string("GO LIVE") : "GO LIVE (" + std::to_string(live_destinations) + ")";
  look.fill = palette::deep_red;
  look.min_width = compact ? 0.0f : 128.0f;
  return look;
}

std::string record_button_text(bool compact) { return compact ? "● REC" : "● RECORD"; }

std::string pause_button_text(bool paused) { return paused ? "▶ RESUME" : "❚❚ PAUSE"; }

std::string rec_label_text(const StreamStatus& status, double now) { return "● REC " + session_time_text(status, now); }

Rgb rec_label_colour(bool paused) { return paused ? palette::amber : palette::red; }

// The cases run in order: no break on screen, a break without an end time, one whose time has run
// out, and last the countdown. `compact` shortens only the start label; a running break reads the
// same at both sizes.
std::string break_button_text(bool visible, std::optional<double> ends_at, double now, bool compact) {
  if (!visible) return compact ? "☕ BREAK" : "☕ START BREAK";
  if (!ends_at) return "END BREAK";
  const double remaining = *ends_at - now;
  // Written as a negated test so that a NaN ends here too, along with zero and times already past,
  // and never reaches the conversion to a whole number.
  if (!(remaining > 0.0)) return "END BREAK  Starting now";
  // Minutes are not folded into hours: a 75-minute break shows 75:00.
  const double up = std::ceil(remaining);
  // Rounded up, so 59.2 s left shows 01:00 and 0.3 s shows 00:01; 00:00 never appears. The cap
  // keeps a huge or infinite time from overflowing the integer conversion, which would be
  // undefined.
  const long long s = up < 1e12 ? static_cast<long long>(up) : 999999999999LL;
  char buf[48];
  std::snprintf(buf, sizeof buf, "END BREAK  %02lld:%02lld", s / 60, s % 60);
  return buf;
}

// The compact label is the same whether the column is shown or hidden, so live_controls passes the
// state to the button separately.
std::string library_button_text(bool library_visible, bool compact) {
  if (compact) return "Library";
  return library_visible ? "Hide library" : "Show library";
}

std::string projector_button_text(bool projector_open, bool compact) {
  if (projector_open) return compact ? "Close proj." : "Close projector";
  return compact ? "Projector" : "Open projector";
}

// Three answers: nothing when the sound area has no room, true for its narrow form, false for the
// full one. With controls 300 wide, a space of 430 leaves 118 and gives nothing, 500 leaves 188
// and gives narrow, 600 leaves 288 and gives full. The 12 is a gap kept before the controls.
std::optional<bool> sound_area_narrow(float available_width, float live_controls_width) {
  const float room = available_width - live_controls_width - 12.0f;
  if (!(room > 120.0f)) return std::nullopt;
  return room < 235.0f;
}

// ---- Clicks ----

void press_top_bar_button(App& app, TopBarButton button) {
  switch (button) {
    case TopBarButton::SamePicture: mirror_on(*app.engine); break;
    case TopBarButton::DifferentPictures: mirror_off(*app.engine); break;
    case TopBarButton::StreamSetup: open_setup(app, app.setup_page); break;
    case TopBarButton::Library: app.library_visible = !app.library_visible; break;
    case TopBarButton::Live:
      // Ending a stream is never one click: the confirmation's "End live" does it.
      if (app.live_session) {
        app.confirm_end_open = true;
      } else {
        go_live(app);
      }
      break;
    case TopBarButton::StopRecording: stop_recording(app); break;
    case TopBarButton::PauseRecording:
      // The button was drawn from the frame's copy of the state, but the press acts on the session
      // itself, which may be null by now. The flag is read from the session too, so the toggle
      // reverses its present state and not the one last drawn.
      if (app.recording_session) set_encoder_paused(*app.recording_session, !app.recording_session->paused->load());
      break;
    case TopBarButton::Record: start_recording(app); break;
    case TopBarButton::Break:
      // Asks the engine for its state at this moment; the label came from the frame, which was
      // read earlier.
      if (engine_snapshot(*app.engine).brk.show.visible) {
        end_break(app);
      } else {
        start_break(app);
      }
      break;
    case TopBarButton::Projector: open_projector_output(app); break;
  }
}

namespace {

// ---- Brand, picture mode, transition ----

void brand_mark(float row_top, float row_height) {
  const ImVec2 size(26.0f, 30.0f);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + (row_height - size.y) * 0.5f));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  // The space is reserved before this test, so the items after the mark keep their places even
  // when it is clipped.
  if (!ImGui::IsItemVisible()) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cx = p.x + size.x * 0.5f, top = p.y, bottom = p.y + size.y;
  dl->AddCircleFilled(ImVec2(cx, top + 9.0f), 6.5f, to_imu32(palette::amber), 24);
  dl->AddCircleFilled(ImVec2(cx, top + 10.5f), 3.0f, to_imu32(palette::pale), 16);
  dl->AddRectFilled(ImVec2(cx - 2.0f, top + 16.0f), ImVec2(cx + 2.0f, top + 26.0f), to_imu32(palette::amber), 1.0f);
  dl->AddRectFilled(ImVec2(cx - 8.0f, bottom - 3.5f), ImVec2(cx + 8.0f, bottom - 0.5f), to_imu32(palette::amber), 1.0f);
}

void brand_title(const std::string& church_name, float row_top, float row_height) {
  ImFont* title = font_for(Family::Heading, 22.0f);
  ImFont* small = font_for(Family::Body, 11.5f);
  // The group is centred by a height given before anything in it is drawn, so this sum has to
  // follow the layout below: a 6 gap, the title line, 2 between the lines, the small line. Change
  // a font size or a gap there and this must change with it.
  const float h = 6.0f + title->FontSize * title->Scale * ImGui::GetIO().FontGlobalScale + 2.0f +
                  small->FontSize * small->Scale * ImGui::GetIO().FontGlobalScale;
  begin_centred_group(row_top, row_height, h);
  // ImGui adds the item spacing after this empty item, so it is taken off the wanted gap of 6.
  // This has to come before the push below, while the spacing read here is still the one that
  // applies.
  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 2.0f));
  ImGui::PushFont(title);
  ImGui::TextColored(to_imvec4(palette::text), "Vesperine");
  ImGui::PopFont();
  ImGui::PushFont(small);
  ImGui::TextColored(to_imvec4(palette::muted), "%s", church_name.c_str());
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

// Works out the height from the font without pushing it, because both pickers need it before their
// group begins.
float caption_height() {
  ImFont* f = font_for(Family::Semi, 11.5f);
  return f->FontSize * f->Scale * ImGui::GetIO().FontGlobalScale;
}

// Both chips are drawn from the one `mirror` value, so exactly one is selected. A press goes out
// through `pressed` and leaves `mirror` alone for the rest of the frame.
void picture_mode_picker(bool mirror, float row_top, float row_height, std::optional<TopBarButton>& pressed) {
  begin_centred_group(row_top, row_height, 4.0f + caption_height() + 5.0f + 24.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 5.0f));
  ImGui::Dummy(ImVec2(0.0f, 4.0f - 5.0f));
  caption_label("Screen & stream");
  // picture_mode_choices: the two chips, selected by the current mirror switch.
  if (chip_toggle(mirror, "Same picture")) pressed = TopBarButton::SamePicture;
  hover_text("The stream shows exactly what is on the church screen");
  ImGui::SameLine();
  if (chip_toggle(!mirror, "Different pictures")) pressed = TopBarButton::DifferentPictures;
  hover_text("Choose separately what the church screen and the stream show");
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

void transition_picker(Transition current_transition, float row_top, float row_height,
                       std::optional<Transition>& chosen) {
  const float frame_h = ImGui::GetFrameHeight();
  begin_centred_group(row_top, row_height, 4.0f + caption_height() + 5.0f + frame_h);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 5.0f));
  ImGui::Dummy(ImVec2(0.0f, 4.0f - 5.0f));
  caption_label("Transition");
  // transition_choices: one entry per transition; choosing one stores it.
  const auto& names = EnumNames<Transition>::names;
  const std::size_t current = static_cast<std::size_t>(current_transition);
  // A value beyond the list shows the second name instead of reading past the end; no entry in the
  // open list is then marked as current.
  const std::string shown(current < names.size() ? names[current] : names[1]);
  ImGui::SetNextItemWidth(96.0f);
  if (ImGui::BeginCombo("##transition", shown.c_str())) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string name(names[i]);
      // The position in the list becomes the enum value, so the names must stay in the order of
      // the enumerators, counted from 0 without gaps.
      if (selectable(name.c_str(), i == current)) chosen = static_cast<Transition>(i);
    }
    ImGui::EndCombo();
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

// ---- Live controls ----

// The right-hand group, built in drawing order: from the bar's right end towards the left.
RightToLeftRow live_controls(const App& app, bool compact, std::optional<TopBarButton>& pressed) {
  const Frame& frame = app.frame;
  const double now = frame.now;
  // Only collects widgets; they are drawn when top_bar calls draw, after this function has
  // returned. The callbacks therefore hold their labels by value, and take by reference only
  // `pressed` and `app`, which outlive the row. A reference to a local here would dangle.
  RightToLeftRow c;
  float next_height = kBigButtonHeight;
  auto add = [&](float space, float width, std::function<void()> draw) {
    // Takes the height set for this widget and puts the big button's height back, so a caller sets
    // next_height only for a widget that differs, right before adding it.
    c.add(space, width, std::exchange(next_height, kBigButtonHeight), std::move(draw));
  };
  constexpr float item = 8.0f;  // space between two widgets
  float pending = 6.0f;         // explicit space before the next widget (to its right)

  // Stream setup
  const std::string setup = "Stream setup";
  next_height = plain_button_height();
  add(pending, plain_button_width(setup), [&pressed, setup] {
    if (plain_button(setup)) pressed = TopBarButton::StreamSetup;
  });
  pending = item;

  // Library toggle
  const std::string library = library_button_text(app.library_visible, compact);
  next_height = plain_button_height();
  // In the compact bar the second argument carries whether the column is visible, since the label
  // no longer says so.
  add(pending, plain_button_width(library), [&pressed, &app, library, compact] {
    if (plain_button(library, compact && app.library_visible)) pressed = TopBarButton::Library;
    hover_text("Show or hide the Bible and library column to give the monitors more room");
  });
  pending = item + 4.0f;

  // Live button
  const std::optional<StreamStatus>& live = frame.live_status;
  // Destinations are not collected while a session exists, because live_button_look ignores the
  // count then.
  const std::size_t destinations = live ? 0 : collect_live_destinations(app.settings.destinations).size();
  const LiveButtonLook look = live_button_look(live, destinations, compact, now);
  add(pending, bold_button_width(look.text, look.min_width), [&pressed, look] {
    // The label runs a clock: a fixed id keeps a press and its release on one button across a second's change.
    const std::string id = look.text + "###live";
    if (bold_button(id.c_str(), look.fill, palette::white, ImVec2(look.min_width, kBigButtonHeight))) {
      pressed = TopBarButton::Live;
    }
    if (!look.ends_live) hover_text("Start streaming to every destination that is switched on");
  });
  pending = item + 4.0f;

  // Recording
  if (frame.recording_status) {
    // Added from the right, so on screen this reads label, pause, stop. Only the stop button takes
    // the wider space left pending by the live button; the other two use the plain gap.
    const StreamStatus& rec = *frame.recording_status;
    const bool paused = frame.recording_paused;
    const std::string label = rec_label_text(rec, now);
    const Rgb colour = rec_label_colour(paused);
    const std::string stop = "■ STOP";
    add(pending, bold_button_width(stop, 78.0f), [&pressed, stop] {
      if (bold_button(stop.c_str(), palette::slate, palette::text, ImVec2(78.0f, kBigButtonHeight))) {
        pressed = TopBarButton::StopRecording;
      }
    });
    const std::string pause = pause_button_text(paused);
    add(item, bold_button_width(pause, 92.0f), [&pressed, pause] {
      if (bold_button(pause.c_str(), palette::slate, palette::text, ImVec2(92.0f, kBigButtonHeight))) {
        pressed = TopBarButton::PauseRecording;
      }
      hover_text("Pause or resume the recording file");
    });
    // The font is pushed just to measure its line: the label is plain text, not a big button, and
    // needs its own height in the row.
    ImGui::PushFont(font_for(Family::Bold, 14.5f));
    next_height = ImGui::GetTextLineHeight();
    ImGui::PopFont();
    // The width is measured with the same font and size that the callback draws with; if they
    // differ, the neighbours no longer line up with the text.
    add(item, text_width(Family::Bold, 14.5f, label), [label, colour] {
      ImGui::PushFont(font_for(Family::Bold, 14.5f));
      ImGui::TextColored(to_imvec4(colour), "%s", label.c_str());
      ImGui::PopFont();
    });
  } else {
    const std::string record = record_button_text(compact);
    add(pending, bold_button_width(record, 0.0f), [&pressed, record] {
      if (bold_button(record.c_str(), palette::slate, palette::text, ImVec2(0.0f, kBigButtonHeight))) {
        pressed = TopBarButton::Record;
      }
      hover_text("Record the stream picture and sound to a video file");
    });
  }
  pending = item + 8.0f;

  // Break
  const bool on_break = frame.live.brk.show.visible;
  const std::string brk = break_button_text(on_break, frame.live.brk.ends_at, now, compact);
  if (on_break) {
    // Keeps its minimum width of 150 in the compact bar as well, unlike the live button, which
    // drops its own there.
    add(pending, bold_button_width(brk, 150.0f), [&pressed, brk] {
      const std::string id = brk + "###break";  // the countdown changes the label every second
      if (bold_button(id.c_str(), palette::amber, palette::ink, ImVec2(150.0f, kBigButtonHeight))) {
        pressed = TopBarButton::Break;
      }
    });
  } else {
    add(pending, bold_button_width(brk, 0.0f), [&pressed, brk] {
      if (bold_button(brk.c_str(), palette::slate, palette::amber, ImVec2(0.0f, kBigButtonHeight))) {
        pressed = TopBarButton::Break;
      }
      hover_text("Show the break screen with ads and a countdown, and play break music");
    });
  }
  pending = item + 4.0f;

  // Projector
  const std::string projector = projector_button_text(app.output_windows[0].has_value(), compact);
  add(pending, bold_button_width(projector, 0.0f), [&pressed, projector] {
    if (bold_button(projector.c_str(), palette::slate, palette::text, ImVec2(0.0f, kBigButtonHeight))) {
      pressed = TopBarButton::Projector;
    }
    hover_text(
        "Show the church screen full screen on the projector or TV. Right-click a preview for more choices.");
  });
  return c;
}

}  // namespace

// ---- Bar ----

void top_bar(App& app, GuiContext& gui, bool compact) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float row_height = ImGui::GetContentRegionAvail().y;
  // Taken before anything moves the cursor, since the available width shrinks as the left part is
  // drawn.
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  std::optional<TopBarButton> pressed;
  std::optional<Transition> transition;

  ImGui::SetCursorScreenPos(ImVec2(origin.x + 4.0f, origin.y));
  brand_mark(origin.y, row_height);
  next_in_row(8.0f, origin.y);
  brand_title(app.settings.church_name, origin.y, row_height);
  next_in_row(18.0f, origin.y);
  vertical_separator(origin.y, row_height);
  next_in_row(6.0f, origin.y);
  picture_mode_picker(app.frame.live.mirror, origin.y, row_height, pressed);
  // Without the picker `transition` stays empty, so a compact bar leaves the App's transition as
  // it was.
  if (!compact) {
    next_in_row(6.0f + 8.0f, origin.y);
    transition_picker(app.transition, origin.y, row_height, transition);
  }
  next_in_row(6.0f + 8.0f, origin.y);
  vertical_separator(origin.y, row_height);
  next_in_row(6.0f, origin.y);

  // The live controls' width is known only once they are measured; the sound area
  // gets what the previous frame's controls left.
  const float available = right - ImGui::GetCursorScreenPos().x;
  // When the controls change width, as when a recording starts and adds its label and pause
  // button, the sound area follows one frame later.
  if (const std::optional<bool> narrow = sound_area_narrow(available, app.live_controls_width)) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    begin_group_at(at);
    top_bar_sound(app, gui, *narrow, row_height);
    ImGui::EndGroup();
    // Puts the cursor back where the sound area began, so drawing it or leaving it out makes no
    // difference to what follows.
    ImGui::SetCursorScreenPos(at);
  }

  const RightToLeftRow controls = live_controls(app, compact, pressed);
  // The button callbacks run in here, so `pressed` can hold one of the right-hand buttons only
  // after this call.
  controls.draw(right, origin.y, row_height);
  app.live_controls_width = controls.width();

  // What the operator asked for is carried out once the bar is drawn.
  if (transition) app.transition = *transition;
  if (pressed) press_top_bar_button(app, *pressed);
}

}  // namespace vesperine
