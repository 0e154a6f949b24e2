/*
 * Turns the text printed by device, display and window listings into the choices offered to the
 * operator. Every parser cuts its input with split_output_lines, skips lines it can't read instead
 * of failing, and copies what it keeps into owned strings. Cameras take two steps:
 * parse_dshow_devices collects them, then source_choices_from_cameras gives each a key and a label
 * that tell devices of the same name apart.
 */
#include "media/device_lists.h"

#include <charconv>

#include "model/text_util.h"

namespace vesperine {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Keeps empty pieces, so "a,,b" gives three and field positions hold; empty text gives one empty
// piece. The pieces are views, so the text must outlive them.
std::vector<std::string_view> split_all(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    auto pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// The whole piece must be a number: " +1920 " gives 1920, "12px" gives nothing. The plus sign is
// removed by hand because from_chars doesn't accept one.
std::optional<float> read_float(std::string_view piece) {
  piece = trim_unicode(piece);
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> dshow_list_args() {
  return {"-hide_banner", "-list_devices", "true", "-f", "dshow", "-i", "dummy"};
}

// Both line endings work: "a\r\nb\n" gives "a" and "b". The lines are views into text, which the
// caller must keep alive.
std::vector<std::string_view> split_output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  auto pieces = split_all(text, '\n');
  // A final line feed ends the last line; it does not start an empty one.
  if (text.ends_with('\n')) pieces.pop_back();
  for (auto p : pieces) {
    if (p.ends_with('\r')) p.remove_suffix(1);
    lines.push_back(p);
  }
  return lines;
}

std::vector<ListedCamera> parse_dshow_devices(std::string_view ffmpeg_stderr) {
  // This copy has to stay a named local, since the lines in the loop below point into it.
  const std::string text = to_valid_utf8(ffmpeg_stderr);
  std::vector<ListedCamera> cameras;
  bool video_section = false;
  bool last_was_video = false;
  for (auto line : split_output_lines(text)) {
    if (contains(line, "DirectShow video devices")) {
      video_section = true;
      continue;
    }
    if (contains(line, "DirectShow audio devices")) {
      video_section = false;
      continue;
    }
    const auto q1 = line.find('"');
    if (q1 == std::string_view::npos) continue;
    const auto q2 = line.find('"', q1 + 1);
    if (q2 == std::string_view::npos) continue;
    const std::string quoted(line.substr(q1 + 1, q2 - q1 - 1));
    // An alternative name belongs to the device listed just before it. last_was_video keeps the
    // one of an audio device from landing on the last camera.
    if (contains(line, "Alternative name")) {
      if (last_was_video && !cameras.empty()) cameras.back().alternative_name = quoted;
      continue;
    }
    // Starting at the last quote keeps brackets inside the device name out of the test for its
    // type.
    const std::string_view rest = line.substr(line.rfind('"'));
    // The section heading is only the default; a type in brackets after the name overrides it.
    // "Cam" (video) counts without any heading, and (audio, video) counts as video too.
    bool video = video_section;
    const auto open = rest.find('(');
    if (open != std::string_view::npos) {
      const auto close = rest.rfind(')');
      if (close != std::string_view::npos && close > open) video = contains(rest.substr(open, close - open), "video");
    }
    last_was_video = video;
    if (video) cameras.push_back({quoted, std::nullopt});
  }
  return cameras;
}

// A name that occurs once is its own key. Devices sharing a name use their alternative names, and
// fall back to the shared name if none was listed.
std::string camera_key(const ListedCamera& camera, const std::vector<ListedCamera>& all) {
  std::size_t count = 0;
  for (const auto& c : all) count += c.name == camera.name;
  if (count < 2) return camera.name;
  return camera.alternative_name.value_or(camera.name);
}

std::vector<SourceChoice> source_choices_from_cameras(const std::vector<ListedCamera>& cameras) {
  std::vector<SourceChoice> out;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const auto& cam = cameras[i];
    std::size_t count = 0, ordinal = 1;
    for (std::size_t j = 0; j < cameras.size(); ++j) {
      if (cameras[j].name != cam.name) continue;
      ++count;
      // Counts equal names up to this camera: Cam, Cam, HD are labelled "Cam (1)", "Cam (2)" and
      // "HD".
      if (j < i) ++ordinal;
    }
    const std::string key = camera_key(cam, cameras);
    const std::string label = count < 2 ? cam.name : cam.name + " (" + std::to_string(ordinal) + ")";
    out.push_back({key + "|" + label, label, 0});
  }
  out.push_back({kWholeDesktopId, "Whole desktop", 1});
  return out;
}

std::string shortest_float_text(float value) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same float, so
  // 1920.0 becomes "1920".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::vector<DisplayInfo> display_names(int first, int last) {
  std::vector<DisplayInfo> out;
  for (int n = first; n <= last; ++n) out.push_back({"Display " + std::to_string(n), std::nullopt});
  return out;
}

// "0,0,1920,1080,True" becomes "Display 1 (1920x1080, main)" with its four numbers as the
// rectangle. If no line can be read, three plain names without a rectangle are returned.
std::vector<DisplayInfo> parse_display_list(std::string_view display_lines) {
  std::vector<DisplayInfo> out;
  const auto lines = split_output_lines(display_lines);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto line = trim_unicode(lines[n]);
    const auto pieces = split_all(line, ',');
    std::vector<float> numbers;
    for (std::size_t k = 0; k < pieces.size() && k < 4; ++k)
      if (auto v = read_float(pieces[k])) numbers.push_back(*v);
    // A field that isn't a number leaves fewer than four, and the line is skipped. Numbering
    // follows the line's position, so later displays keep their numbers.
    if (numbers.size() != 4) continue;
    const bool main = line.ends_with("True");
    out.push_back({"Display " + std::to_string(n + 1) + " (" + shortest_float_text(numbers[2]) + "x" +
                       shortest_float_text(numbers[3]) + (main ? ", main" : "") + ")",
                   DisplayRect{numbers[0], numbers[1], numbers[2], numbers[3]}});
  }
  if (out.empty()) return display_names(1, 3);
  return out;
}

std::vector<CaptureChoice> parse_capture_choices(std::string_view display_lines, std::string_view window_lines) {
  std::vector<CaptureChoice> out;
  out.push_back({"screen:desktop|All displays", "All displays", "Every monitor together", 0});
  const auto lines = split_output_lines(display_lines);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto pieces = split_all(trim_unicode(lines[n]), ',');
    if (pieces.size() < 4) continue;
    const bool main = pieces.size() >= 5 && trim_unicode(pieces[4]) == "True";
    const std::string label = "Display " + std::to_string(n + 1) + (main ? " (main)" : "");
    // The fields go into the key as text, without a number check: "0,0,1920,1080,True" on the
    // first line gives "screen:mon:0,0,1920,1080|Display 1 (main)".
    out.push_back({"screen:mon:" + std::string(pieces[0]) + "," + std::string(pieces[1]) + "," + std::string(pieces[2]) + "," +
                       std::string(pieces[3]) + "|" + label, label,
                   std::string(pieces[2]) + "\u00d7" + std::string(pieces[3]), 0});
  }
  for (auto raw : split_output_lines(window_lines)) {
    const auto line = trim_unicode(raw);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    // The first tab ends the process name; any later tab stays in the title.
    const std::string process(line.substr(0, tab));
    const std::string title(trim_unicode(line.substr(tab + 1)));
    std::string lower = process;
    for (auto& ch : lower)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // Leaves out windows without a title and those whose process name contains "vesperine" in any
    // letter case.
    if (contains(lower, "vesperine") || title.empty()) continue;
    out.push_back({"window:" + title + "|" + title, title, "Window of " + process, 1});
  }
  return out;
}

}  // namespace vesperine
