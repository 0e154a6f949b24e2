// Linux: x11grab and v4l2 inputs; Windows: the gdigrab/dshow builder is complete
// and tested here, only the dispatch in `capture_input_args` needs switching.
#include "platform/capture_inputs.h"

#include <charconv>
#include <cstdlib>

#ifndef _WIN32
#include "platform/window_list.h"
#endif

namespace vesperine {
namespace {

// Strips spaces and the control characters from tab to carriage return; a blank text ends up
// empty.
std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || (t.front() >= '\t' && t.front() <= '\r'))) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || (t.back() >= '\t' && t.back() <= '\r'))) t.remove_suffix(1);
  return t;
}

// "screen:mon:X,Y,W,H" -> exactly four integers, else none (whole desktop).
std::optional<std::array<std::int64_t, 4>> monitor_rect(std::string_view id) {
  // The prefix is 11 characters long, which is also where the numbers start.
  if (id.size() < 11 || !id.starts_with("screen:mon:")) return std::nullopt;
  std::string_view rest = id.substr(11);
  std::vector<std::int64_t> numbers;
  while (true) {
    const auto comma = rest.find(',');
    auto piece = trim(rest.substr(0, comma));
    // from_chars accepts a minus sign but not a plus, so one leading plus is removed first.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // Only a piece that is a number through to its end is kept. "0,0,1920,abc" leaves three
    // numbers, so the count check below returns none.
    if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size()) numbers.push_back(v);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (numbers.size() != 4) return std::nullopt;
  return std::array<std::int64_t, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace

// Without a "|" the whole text is the id. The result is a view into the argument and must not
// outlive its text.
std::string_view capture_id_of(std::string_view stored_choice) {
  return stored_choice.substr(0, stored_choice.find('|'));
}

// FFmpeg applies input options to the next "-i", so each branch adds its options first and "-i"
// last.
CaptureAttempt capture_input_args_windows(std::string_view stored_choice, std::uint32_t attempt, bool draw_mouse) {
  const std::string_view id = capture_id_of(stored_choice);
  const std::string d = draw_mouse ? "1" : "0";
  CaptureAttempt out;
  auto& a = out.input_args;
  if (id.size() >= 7 && id.starts_with("screen:")) {
    a = {"-f", "gdigrab", "-framerate", "30", "-draw_mouse", d};
    // "screen:mon:1920,0,1280,1024" becomes offsets 1920 and 0 with size "1280x1024". Without a
    // readable rectangle these options are left out and the whole desktop is grabbed.
    if (auto r = monitor_rect(id)) {
      a.insert(a.end(), {"-offset_x", std::to_string((*r)[0]), "-offset_y", std::to_string((*r)[1]), "-video_size",
                         std::to_string((*r)[2]) + "x" + std::to_string((*r)[3])});
    }
    a.insert(a.end(), {"-i", "desktop"});
  } else if (id.starts_with("window:")) {
    // The title is everything after the 7 characters of "window:", passed as part of one argument.
    a = {"-f", "gdigrab", "-framerate", "30", "-draw_mouse", d, "-i", "title=" + std::string(id.substr(7))};
  } else {
    a = {"-f", "dshow", "-rtbufsize", "256M"};
    // An attempt number past the table adds no options, the same as its empty last row, which
    // leaves the format to the device.
    if (attempt < CAMERA_ATTEMPTS.size()) a.insert(a.end(), CAMERA_ATTEMPTS[attempt].begin(), CAMERA_ATTEMPTS[attempt].end());
    a.insert(a.end(), {"-i", "video=" + std::string(id)});
  }
  return out;
}

// The display and the window lookup come in as parameters, so this builder reads no environment
// and makes no X call of its own.
CaptureAttempt capture_input_args_linux(std::string_view stored_choice, std::uint32_t attempt, bool draw_mouse,
                                        std::string_view x_display, const WindowFinder& find_window) {
  const std::string_view id = capture_id_of(stored_choice);
  const std::string d = draw_mouse ? "1" : "0";
  CaptureAttempt out;
  auto& a = out.input_args;
  if (id.size() >= 7 && id.starts_with("screen:")) {
    a = {"-f", "x11grab", "-framerate", "30", "-draw_mouse", d};
    if (auto r = monitor_rect(id)) {
      // The same rectangle order as in the Windows form: entries 0 and 1 are the position, 2 and 3
      // the size.
      a.insert(a.end(), {"-video_size", std::to_string((*r)[2]) + "x" + std::to_string((*r)[3]), "-grab_x",
                         std::to_string((*r)[0]), "-grab_y", std::to_string((*r)[1])});
    }
    a.insert(a.end(), {"-i", std::string(x_display)});
  } else if (id.starts_with("window:")) {
    const std::string_view title = id.substr(7);
    // Calling an empty std::function would throw, so a missing finder counts as a window that
    // isn't open.
    const auto xid = find_window ? find_window(title) : std::nullopt;
    // When the window isn't found these arguments stay without an "-i", so a caller must look at
    // missing_source_line before using them.
    a = {"-f", "x11grab", "-framerate", "30", "-draw_mouse", d};
    if (xid) {
      // The id picks the window, but "-i" must still name the display it lives on.
      a.insert(a.end(), {"-window_id", std::to_string(*xid), "-i", std::string(x_display)});
    } else {
      // Same words FFmpeg's screen grabbers use when a source has gone away.
      out.missing_source_line = "Video device not found";
    }
  } else {
    // A device path; "-i" takes the next argument as the input name whatever it looks like.
    a = {"-f", "v4l2", "-thread_queue_size", "64"};
    // The bounds check lets a caller keep counting attempts upwards; later ones open the camera
    // with no format options.
    if (attempt < V4L2_CAMERA_ATTEMPTS.size())
      a.insert(a.end(), V4L2_CAMERA_ATTEMPTS[attempt].begin(), V4L2_CAMERA_ATTEMPTS[attempt].end());
    a.insert(a.end(), {"-i", std::string(id)});
  }
  return out;
}

CaptureAttempt capture_input_args(std::string_view stored_choice, std::uint32_t attempt, bool draw_mouse) {
#ifdef _WIN32
  return capture_input_args_windows(stored_choice, attempt, draw_mouse);
#else
  // An unset and an empty DISPLAY are treated alike, and both fall back to the first local
  // display.
  const char* display = std::getenv("DISPLAY");
  const std::string x_display = display && *display ? display : ":0";
  // The lambda borrows x_display by reference, which holds because the finder is called before
  // this function returns and isn't kept.
  return capture_input_args_linux(stored_choice, attempt, draw_mouse, x_display,
                                  [&](std::string_view title) { return find_window_by_title(x_display, title); });
#endif
}

}  // namespace vesperine
