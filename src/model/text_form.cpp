/*
 * Writes records as one-line text so that two copies can be compared as strings. Form joins the
 * named fields, and the small helpers turn floats, strings, flags, enums, optionals and vectors
 * into field values. A record that holds other records calls text_form() on them, so a change deep
 * inside reaches the outer text. A field left out of its function is a change the comparison
 * misses, so a new record field needs a line here too.
 */
#include "model/text_form.h"

#include <charconv>
#include <cmath>

namespace vesperine {

namespace {

template <class F>
std::string float_text_impl(F v) {
  // Settled before to_chars, whose NaN text can carry a sign; one fixed word makes two NaNs
  // compare equal.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a format or precision, to_chars picks the shortest text that reads back to the same
  // value, about two dozen characters at the longest for a double, so 64 are enough.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // 90 is written as "90" and becomes "90.0", while "0.36" and "1e+30" already show that they are
  // floats and stay as they are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Builds "Type { field: value, ... }".
class Form {
 public:
  explicit Form(std::string_view type) { out_.append(type).append(" {"); }
  // The value is appended at once, so a temporary string made in the call chain may be passed as a
  // view. Form("Where") with two fields grows to "Where { screen: true, stream: false".
  Form& field(std::string_view name, std::string_view value) {
    out_.append(first_ ? " " : ", ").append(name).append(": ").append(value);
    first_ = false;
    return *this;
  }
  // Moves the text out, so a Form is finished after this call. With no fields the result is "Type
  // {}", without inner spaces.
  std::string done() {
    out_.append(first_ ? "}" : " }");
    return std::move(out_);
  }

 private:
  std::string out_;
  bool first_ = true;
};

// Escaping the quote and the backslash keeps typed text from looking like the end of its value, so
// two different records cannot meet in the same line by way of their strings. Bytes from 0x80 up
// are copied unchanged, which leaves UTF-8 characters whole.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string boolean(bool b) { return b ? "true" : "false"; }

template <class E>
std::string name(E e) {
  return std::string(enum_name(e));
}

// The wrapper keeps an absent value apart from an empty one: None against Some("").
std::string optional_text(const std::optional<std::string>& v) {
  return v ? "Some(" + quoted(*v) + ")" : "None";
}

template <class T, class Fn>
std::string list(const std::vector<T>& items, Fn fn) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += fn(items[i]);
  }
  return out + "]";
}

}  // namespace

std::string float_text(float v) { return float_text_impl(v); }
std::string float_text(double v) { return float_text_impl(v); }

std::string text_form(const Color& v) {
  return "Color(" + std::to_string(v.r) + ", " + std::to_string(v.g) + ", " + std::to_string(v.b) + ")";
}

std::string text_form(const Showable& v) {
  return Form("Showable").field("visible", boolean(v.visible)).field("t0", float_text(v.t0)).done();
}

std::string text_form(const Where& v) {
  return Form("Where").field("screen", boolean(v.screen)).field("stream", boolean(v.stream)).done();
}

std::string text_form(const LowerThird& v) {
  return Form("LowerThird")
      .field("name", quoted(v.name))
      .field("title", quoted(v.title))
      .field("style", name(v.style))
      .field("anim", name(v.anim))
      .field("accent", text_form(v.accent))
      .field("show", text_form(v.show))
      .field("place", text_form(v.place))
      .done();
}

std::string text_form(const TitleCard& v) {
  return Form("TitleCard")
      .field("text", quoted(v.text))
      .field("sub", quoted(v.sub))
      .field("centered", boolean(v.centered))
      .field("anim", name(v.anim))
      .field("show", text_form(v.show))
      .field("place", text_form(v.place))
      .done();
}

std::string text_form(const Caption& v) {
  return Form("Caption")
      .field("lines", list(v.lines, [](const std::string& s) { return quoted(s); }))
      .field("show", text_form(v.show))
      .field("place", text_form(v.place))
      .field("last_t", float_text(v.last_t))
      .field("auto_clear", float_text(v.auto_clear))
      .field("large", boolean(v.large))
      .done();
}

std::string text_form(const Ticker& v) {
  return Form("Ticker")
      .field("text", quoted(v.text))
      .field("speed", float_text(v.speed))
      .field("show", text_form(v.show))
      .field("place", text_form(v.place))
      .field("color", text_form(v.color))
      .done();
}

std::string text_form(const LogoBug& v) {
  return Form("LogoBug")
      .field("text", quoted(v.text))
      .field("image", optional_text(v.image))
      .field("show", text_form(v.show))
      .field("place", text_form(v.place))
      .field("live_badge", boolean(v.live_badge))
      .done();
}

// Writes just the fields that belong to the kind. Editing the path of a Text item, or the title of
// an Image item, leaves the text form as it was and so does not count as a change.
std::string text_form(const AdItem& v) {
  switch (v.kind) {
    case AdItemKind::Text:
      return Form("Text")
          .field("title", quoted(v.title))
          .field("body", quoted(v.body))
          .field("color", text_form(v.color))
          .done();
    case AdItemKind::Image: return "Image(" + quoted(v.path) + ")";
    case AdItemKind::Video: return "Video(" + quoted(v.path) + ")";
  }
  return "?";
}

std::string text_form(const BreakScene& v) {
  return Form("BreakScene")
      .field("message", quoted(v.message))
      .field("sub", quoted(v.sub))
      .field("countdown_min", float_text(v.countdown_min))
      .field("ad_seconds", float_text(v.ad_seconds))
      .field("ads", list(v.ads, [](const AdItem& a) { return text_form(a); }))
      .field("place", text_form(v.place))
      .field("music", boolean(v.music))
      .field("mute_mic", boolean(v.mute_mic))
      .field("pause_recording", boolean(v.pause_recording))
      .field("show", text_form(v.show))
      .field("ends_at", v.ends_at ? "Some(" + float_text(*v.ends_at) + ")" : "None")
      .done();
}

std::string text_form(const Look& v) {
  return Form("Look")
      .field("font", name(v.font))
      .field("color", text_form(v.color))
      .field("size", float_text(v.size))
      .field("shadow", boolean(v.shadow))
      .field("outline", boolean(v.outline))
      .field("boxed", boolean(v.boxed))
      .field("uppercase_lyrics", boolean(v.uppercase_lyrics))
      .field("layout", name(v.layout))
      .field("dim", float_text(v.dim))
      .field("vignette", boolean(v.vignette))
      .field("slow_zoom", boolean(v.slow_zoom))
      .done();
}

// An image is written by its path alone, so its sound and looping switches do not affect the text;
// every other kind takes the Video form.
std::string text_form(const MediaRef& v) {
  if (v.kind == MediaRefKind::Image) return "Image(" + quoted(v.path) + ")";
  return Form("Video")
      .field("path", quoted(v.path))
      .field("sound", boolean(v.sound))
      .field("looping", boolean(v.looping))
      .done();
}

std::string text_form(const Slide& v) {
  return Form("Slide")
      .field("kind", name(v.kind))
      .field("text", quoted(v.text))
      .field("caption", quoted(v.caption))
      .field("media", v.media ? "Some(" + text_form(*v.media) + ")" : "None")
      .field("label", quoted(v.label))
      .done();
}

// A plain colour uses the first entry of colors, so changing the second one shows up only for a
// gradient. The type name appears twice in the result, as in "Color(Color(28, 32, 58))", the outer
// one being the kind.
std::string text_form(const Background& v) {
  switch (v.kind) {
    case BackgroundKind::Color: return "Color(" + text_form(v.colors[0]) + ")";
    case BackgroundKind::Gradient:
      return "Gradient(" + text_form(v.colors[0]) + ", " + text_form(v.colors[1]) + ")";
    case BackgroundKind::Image: return "Image(" + quoted(v.text) + ")";
    case BackgroundKind::Video: return "Video(" + quoted(v.text) + ")";
    case BackgroundKind::Camera: return "Camera(" + quoted(v.text) + ")";
  }
  return "?";
}

std::string text_form(const Controls& v) {
  return Form("Controls")
      .field("mic_on", boolean(v.mic_on))
      .field("mic_gain", float_text(v.mic_gain))
      .field("music_gain", float_text(v.music_gain))
      .field("media_gain", float_text(v.media_gain))
      .field("master", float_text(v.master))
      .field("monitor_on", boolean(v.monitor_on))
      .field("break_mute_mic", boolean(v.break_mute_mic))
      .field("music_stream", boolean(v.music_stream))
      .field("media_stream", boolean(v.media_stream))
      .field("music_room", boolean(v.music_room))
      .field("media_room", boolean(v.media_room))
      .field("room_gain", float_text(v.room_gain))
      .done();
}

// No separator is needed between the five parts: each starts with its own type name and ends with
// its closing brace.
std::string graphics_text_form(const LowerThird& lower_third, const TitleCard& title, const Caption& caption,
                               const Ticker& ticker, const LogoBug& logo) {
  return text_form(lower_third) + text_form(title) + text_form(caption) + text_form(ticker) + text_form(logo);
}

}  // namespace vesperine
