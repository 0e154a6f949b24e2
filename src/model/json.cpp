// Index:
//   ---- Field tables ----     every record's keys in declaration order
//   ---- Writing ----          records -> ordered JSON -> pretty text
//   ---- Comparing ----        two records field by field, as the file tells values apart
//   ---- Document ----         strict parse into a tree that keeps repeated keys
//   ---- Reading ----          tree -> records
#include "model/json.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>

#include "model/controls.h"
#include "model/defaults.h"

namespace vesperine {

namespace {

using OJson = nlohmann::ordered_json;

// ---- Field tables ----

// What an absent key or a missing trailing array element gives.
enum class Need {
  Required,     // refused in both forms
  ObjOptional,  // object form: none; array form: must be given
  Defaulted,    // both forms: the reader's starting value stays
};

// The data of a `Video` slide medium, read and written like a record.
struct VideoData {
  std::string path;
  bool sound = false;
  bool looping = false;
};
// The data of a `Text` ad.
struct TextAd {
  std::string title;
  std::string body;
  Color color;
};

template <class T> struct Fields;

#define VS_FIELDS(Type) \
  template <> struct Fields<Type> { \
    template <class R, class V> static void each(R& o, V&& v)

VS_FIELDS(VideoData) {
  v("path", o.path, Need::Required);
  v("sound", o.sound, Need::Required);
  v("looping", o.looping, Need::Required);
}};

VS_FIELDS(TextAd) {
  v("title", o.title, Need::Required);
  v("body", o.body, Need::Required);
  v("color", o.color, Need::Required);
}};

VS_FIELDS(Slide) {
  v("kind", o.kind, Need::Required);
  v("text", o.text, Need::Required);
  v("caption", o.caption, Need::Required);
  v("media", o.media, Need::ObjOptional);
  v("label", o.label, Need::Required);
}};

VS_FIELDS(Look) {
  v("font", o.font, Need::Required);
  v("color", o.color, Need::Required);
  v("size", o.size, Need::Required, 1.0f);
  v("shadow", o.shadow, Need::Required);
  v("outline", o.outline, Need::Required);
  v("boxed", o.boxed, Need::Required);
  v("uppercase_lyrics", o.uppercase_lyrics, Need::Required);
  v("layout", o.layout, Need::Required);
  v("dim", o.dim, Need::Required, 0.25f);
  v("vignette", o.vignette, Need::Required);
  v("slow_zoom", o.slow_zoom, Need::Required);
}};

VS_FIELDS(Showable) {
  v("visible", o.visible, Need::Required);
  v("t0", o.t0, Need::Required, kLongAgo);
}};

VS_FIELDS(Where) {
  v("screen", o.screen, Need::Required);
  v("stream", o.stream, Need::Required);
}};

VS_FIELDS(LowerThird) {
  v("name", o.name, Need::Required);
  v("title", o.title, Need::Required);
  v("style", o.style, Need::Required);
  v("anim", o.anim, Need::Required);
  v("accent", o.accent, Need::Required);
  v("show", o.show, Need::Required);
  v("place", o.place, Need::Required);
}};

VS_FIELDS(TitleCard) {
  v("text", o.text, Need::Required);
  v("sub", o.sub, Need::Required);
  v("centered", o.centered, Need::Required);
  v("anim", o.anim, Need::Required);
  v("show", o.show, Need::Required);
  v("place", o.place, Need::Required);
}};

VS_FIELDS(Caption) {
  v("lines", o.lines, Need::Required);
  v("show", o.show, Need::Required);
  v("place", o.place, Need::Required);
  v("last_t", o.last_t, Need::Required, 0.0);
  v("auto_clear", o.auto_clear, Need::Required, 8.0f);
  v("large", o.large, Need::Required);
}};

VS_FIELDS(Ticker) {
  v("text", o.text, Need::Required);
  v("speed", o.speed, Need::Required, 90.0f);
  v("show", o.show, Need::Required);
  v("place", o.place, Need::Required);
  v("color", o.color, Need::Required);
}};

VS_FIELDS(LogoBug) {
  v("text", o.text, Need::Required);
  v("image", o.image, Need::ObjOptional);
  v("show", o.show, Need::Required);
  v("place", o.place, Need::Required);
  v("live_badge", o.live_badge, Need::Required);
}};

VS_FIELDS(BreakScene) {
  v("message", o.message, Need::Required);
  v("sub", o.sub, Need::Required);
  v("countdown_min", o.countdown_min, Need::Required, 5.0f);
  v("ad_seconds", o.ad_seconds, Need::Required, 8.0f);
  v("ads", o.ads, Need::Required);
  v("place", o.place, Need::Required);
  v("music", o.music, Need::Required);
  v("mute_mic", o.mute_mic, Need::Required);
  v("pause_recording", o.pause_recording, Need::Required);
  v("show", o.show, Need::Required);
  v("ends_at", o.ends_at, Need::ObjOptional);
}};

VS_FIELDS(OutputLive) {
  v("background", o.background, Need::Required);
  v("prev_background", o.prev_background, Need::ObjOptional);
  v("bg_t0", o.bg_t0, Need::Required, kLongAgo);
  v("slide", o.slide, Need::ObjOptional);
  v("prev_slide", o.prev_slide, Need::ObjOptional);
  v("slide_t0", o.slide_t0, Need::Required, kLongAgo);
  v("transition", o.transition, Need::Required);
  v("look", o.look, Need::Required);
  v("black", o.black, Need::Required);
  v("black_t0", o.black_t0, Need::Required, kLongAgo);
  v("pip", o.pip, Need::Defaulted);
  v("pip_layout", o.pip_layout, Need::Defaulted);
  v("pip_t0", o.pip_t0, Need::Defaulted, kLongAgo);
  v("clean", o.clean, Need::Defaulted);
  v("clean_t0", o.clean_t0, Need::Defaulted, kLongAgo);
  v("pip_size", o.pip_size, Need::Defaulted, kPipSizeMedium);
  v("pip_corner", o.pip_corner, Need::Defaulted);
}};

VS_FIELDS(CamAdjust) {
  v("zoom", o.zoom, Need::Required, 1.0f);
  v("x", o.x, Need::Required, 0.0f);
  v("y", o.y, Need::Required, 0.0f);
}};

VS_FIELDS(LiveState) {
  v("outputs", o.outputs, Need::Defaulted);
  v("mirror", o.mirror, Need::Defaulted);
  v("lower_third", o.lower_third, Need::Defaulted);
  v("title", o.title, Need::Defaulted);
  v("caption", o.caption, Need::Defaulted);
  v("ticker", o.ticker, Need::Defaulted);
  v("logo", o.logo, Need::Defaulted);
  v("brk", o.brk, Need::Defaulted);
  v("is_live", o.is_live, Need::Defaulted);
  v("canvas", o.canvas, Need::Defaulted);
  v("version", o.version, Need::Defaulted);
  v("cam_adjust", o.cam_adjust, Need::Defaulted);
}};

VS_FIELDS(Destination) {
  v("service", o.service, Need::Required);
  v("name", o.name, Need::Required);
  v("server", o.server, Need::Required);
  v("key", o.key, Need::Required);
  v("enabled", o.enabled, Need::Required);
}};

VS_FIELDS(Settings) {
  v("church_name", o.church_name, Need::Defaulted);
  v("destinations", o.destinations, Need::Defaulted);
  v("quality", o.quality, Need::Defaulted);
  v("bitrate_kbps", o.bitrate_kbps, Need::Defaulted);
  v("encoder", o.encoder, Need::Defaulted);
  v("record_dir", o.record_dir, Need::Defaulted);
  v("ffmpeg_path", o.ffmpeg_path, Need::Defaulted);
  v("mic_device", o.mic_device, Need::Defaulted);
  v("output_device", o.output_device, Need::Defaulted);
  v("record_with_live", o.record_with_live, Need::Defaulted);
  v("monitor_in_room", o.monitor_in_room, Need::Defaulted);
  v("projector_display", o.projector_display, Need::Defaulted);
  v("verses_per_slide", o.verses_per_slide, Need::Defaulted);
  v("translation", o.translation, Need::Defaulted);
}};

VS_FIELDS(Song) {
  v("title", o.title, Need::Required);
  v("author", o.author, Need::Required);
  v("lyrics", o.lyrics, Need::Required);
  v("kind", o.kind, Need::Required);
}};

VS_FIELDS(Person) {
  v("name", o.name, Need::Required);
  v("title", o.title, Need::Required);
}};

VS_FIELDS(MediaFile) {
  v("path", o.path, Need::Required);
  v("kind", o.kind, Need::Required);
}};

VS_FIELDS(Library) {
  v("songs", o.songs, Need::Defaulted);
  v("people", o.people, Need::Defaulted);
  v("media", o.media, Need::Defaulted);
  v("playlist", o.playlist, Need::Defaulted);
  v("caption_script", o.caption_script, Need::Defaulted);
}};

// Not in the file: the mixer's settings, listed so a panel can tell when its
// working copy changed.
VS_FIELDS(Controls) {
  v("mic_on", o.mic_on, Need::Required);
  v("mic_gain", o.mic_gain, Need::Required, 1.0f);
  v("music_gain", o.music_gain, Need::Required, 0.7f);
  v("media_gain", o.media_gain, Need::Required, 0.9f);
  v("master", o.master, Need::Required, 1.0f);
  v("monitor_on", o.monitor_on, Need::Required);
  v("break_mute_mic", o.break_mute_mic, Need::Required);
  v("music_stream", o.music_stream, Need::Required);
  v("media_stream", o.media_stream, Need::Required);
  v("music_room", o.music_room, Need::Required);
  v("media_room", o.media_room, Need::Required);
  v("room_gain", o.room_gain, Need::Required, 1.0f);
}};

VS_FIELDS(Saved) {
  v("settings", o.settings, Need::Defaulted);
  v("library", o.library, Need::Defaulted);
  v("state", o.state, Need::Defaulted);
}};

#undef VS_FIELDS

template <class T, class = void> struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(Fields<T>::each(std::declval<T&>(), [](auto&&...) {}))>> : std::true_type {};

template <class T> struct IsEnumType : std::is_enum<T> {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};

// ---- Writing ----

// A float field's value as written: finite, and the double whose shortest text
// equals the float's shortest text, so 0.36f is written "0.36", not 0.36000001.
double float_for_json(float v, float fallback) {
  if (std::isnan(v)) v = fallback;
  if (std::isinf(v)) v = v > 0 ? FLT_MAX : -FLT_MAX;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

double double_for_json(double v, double fallback) {
  if (std::isnan(v)) v = fallback;
  if (std::isinf(v)) v = v > 0 ? DBL_MAX : -DBL_MAX;
  return v;
}

template <class T> OJson to_json(const T& v);

OJson color_json(const Color& c) { return OJson::array({c.r, c.g, c.b}); }

struct WriteVisitor {
  OJson& obj;
  template <class F>
  void operator()(const char* key, const F& field, Need) { obj[key] = to_json(field); }
  void operator()(const char* key, const float& field, Need, float fallback) {
    obj[key] = float_for_json(field, fallback);
  }
  void operator()(const char* key, const double& field, Need, double fallback) {
    obj[key] = double_for_json(field, fallback);
  }
};

template <class T>
OJson to_json(const T& v) {
  if constexpr (IsRecord<T>::value) {
    OJson obj = OJson::object();
    Fields<T>::each(v, WriteVisitor{obj});
    return obj;
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    return OJson(v);
  } else if constexpr (std::is_same_v<T, double>) {
    // Only an optional time gets here; a time that is not a number has no
    // meaning and is written as "none".
    return std::isnan(v) ? OJson(nullptr) : OJson(double_for_json(v, 0.0));
  } else if constexpr (std::is_same_v<T, Color>) {
    return color_json(v);
  } else if constexpr (IsEnumType<T>::value) {
    return OJson(std::string(enum_name(v)));
  } else if constexpr (IsOptional<T>::value) {
    return v ? to_json(*v) : OJson(nullptr);
  } else if constexpr (IsVector<T>::value) {
    OJson arr = OJson::array();
    for (const auto& item : v) arr.push_back(to_json(item));
    return arr;
  } else if constexpr (std::is_same_v<T, std::array<OutputLive, 2>>) {
    return OJson::array({to_json(v[0]), to_json(v[1])});
  } else if constexpr (std::is_same_v<T, CanvasSize>) {
    return OJson::array({v.width, v.height});
  } else if constexpr (std::is_same_v<T, std::map<std::string, CamAdjust>>) {
    OJson obj = OJson::object();
    for (const auto& [camera, adjust] : v) obj[camera] = to_json(adjust);
    return obj;
  } else if constexpr (std::is_same_v<T, MediaRef>) {
    OJson obj = OJson::object();
    if (v.kind == MediaRefKind::Image)
      obj["Image"] = v.path;
    else
      obj["Video"] = to_json(VideoData{v.path, v.sound, v.looping});
    return obj;
  } else if constexpr (std::is_same_v<T, Background>) {
    OJson obj = OJson::object();
    const std::string name(enum_name(v.kind));
    switch (v.kind) {
      case BackgroundKind::Color: obj[name] = color_json(v.colors[0]); break;
      case BackgroundKind::Gradient: obj[name] = OJson::array({color_json(v.colors[0]), color_json(v.colors[1])}); break;
      default: obj[name] = v.text;
    }
    return obj;
  } else if constexpr (std::is_same_v<T, AdItem>) {
    OJson obj = OJson::object();
    if (v.kind == AdItemKind::Text)
      obj["Text"] = to_json(TextAd{v.title, v.body, v.color});
    else
      obj[std::string(enum_name(v.kind))] = v.path;
    return obj;
  } else {
    static_assert(sizeof(T) == 0, "no JSON form");
  }
}

std::string pretty(const OJson& j) {
  // Text that is not valid UTF-8 (a path from a damaged file system) is written
  // with U+FFFD rather than making every later save fail.
  return j.dump(2, ' ', false, OJson::error_handler_t::replace);
}

// ---- Comparing ----

// Every NaN is the same as every other, and 0.0 differs from -0.0: a NaN read
// from a damaged file must not look changed again in every frame.
template <class N>
bool same_number(N a, N b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

template <class T> bool same_value(const T& a, const T& b);

// The longest field list (OutputLive's) with room to grow.
constexpr std::size_t kMaxFields = 32;

template <class T>
bool same_fields(const T& a, const T& b) {
  // Two walks of the one list meet the same fields in the same order, so the
  // n-th field of `b` has the type of the n-th field of `a`.
  std::array<const void*, kMaxFields> of_a{};
  std::size_t count = 0;
  Fields<T>::each(a, [&](const char*, const auto& field, Need, auto...) {
    if (count < kMaxFields) of_a[count] = &field;
    ++count;
  });
  if (count > kMaxFields) return false;  // a list outgrew the room: "changed" is the safe answer
  std::size_t n = 0;
  bool same = true;
  Fields<T>::each(b, [&](const char*, const auto& field, Need, auto...) {
    using F = std::decay_t<decltype(field)>;
    same = same && same_value(*static_cast<const F*>(of_a[n]), field);
    ++n;
  });
  return same;
}

template <class T> struct IsStdArray : std::false_type {};
template <class T, std::size_t N> struct IsStdArray<std::array<T, N>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V> struct IsMap<std::map<K, V>> : std::true_type {};

template <class T>
bool same_value(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return same_number(a, b);
  } else if constexpr (IsRecord<T>::value) {
    return same_fields(a, b);
  } else if constexpr (IsOptional<T>::value) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same_value(*a, *b);
  } else if constexpr (IsVector<T>::value || IsStdArray<T>::value) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return same_value(x, y); });
  } else if constexpr (IsMap<T>::value) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && same_value(x.second, y.second); });
  } else {
    // No floats inside: strings, whole numbers, enums, colours, sizes and the
    // tagged unions, whose == looks only at their kind's data.
    return a == b;
  }
}

// ---- Document ----

// A parsed JSON value. Objects keep their members in order, repeated keys
// included, so each reader decides what a repeated key means.
struct JValue {
  enum class Type : std::uint8_t { Null, Bool, Unsigned, Integer, Float, String, Array, Object };
  Type type = Type::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
  std::string s;
  std::vector<JValue> items;      // array elements, or object member values
  std::vector<std::string> keys;  // object member keys, beside `items`
};

// Nesting at this depth or deeper is refused.
constexpr std::size_t kMaxDepth = 128;

class DocumentBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  JValue root;
  std::string error;

  bool null() override { return add(JValue{}); }
  bool boolean(bool v) override {
    JValue j;
    j.type = JValue::Type::Bool;
    j.b = v;
    return add(std::move(j));
  }
  bool number_integer(number_integer_t v) override {
    JValue j;
    j.type = JValue::Type::Integer;
    j.i = v;
    return add(std::move(j));
  }
  bool number_unsigned(number_unsigned_t v) override {
    JValue j;
    j.type = JValue::Type::Unsigned;
    j.u = v;
    return add(std::move(j));
  }
  bool number_float(number_float_t v, const string_t&) override {
    JValue j;
    j.type = JValue::Type::Float;
    j.f = v;
    return add(std::move(j));
  }
  bool string(string_t& v) override {
    JValue j;
    j.type = JValue::Type::String;
    j.s = std::move(v);
    return add(std::move(j));
  }
  bool binary(binary_t&) override { return fail("binary value"); }
  bool start_object(std::size_t) override { return open(JValue::Type::Object); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JValue::Type::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

 private:
  bool fail(std::string what) {
    if (error.empty()) error = std::move(what);
    return false;
  }
  bool add(JValue v) {
    push(std::move(v));
    return true;
  }
  JValue* push(JValue v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    JValue& top = *stack_.back();
    if (top.type == JValue::Type::Array) {
      top.items.push_back(std::move(v));
      return &top.items.back();
    }
    top.keys.push_back(std::move(pending_key_));
    top.items.push_back(std::move(v));
    return &top.items.back();
  }
  bool open(JValue::Type type) {
    if (stack_.size() + 1 >= kMaxDepth) return fail("nested too deeply");
    JValue j;
    j.type = type;
    stack_.push_back(push(std::move(j)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  // The containers being filled, innermost last. A parent's member list does
  // not change while a child is open, so these pointers stay valid.
  std::vector<JValue*> stack_;
  std::string pending_key_;
};


// ---- Reading ----

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw ReadError(what); }

const char* type_name(JValue::Type t) {
  switch (t) {
    case JValue::Type::Null: return "null";
    case JValue::Type::Bool: return "a boolean";
    case JValue::Type::Unsigned:
    case JValue::Type::Integer: return "an integer";
    case JValue::Type::Float: return "a number";
    case JValue::Type::String: return "a string";
    case JValue::Type::Array: return "an array";
    case JValue::Type::Object: return "an object";
  }
  return "?";
}

[[noreturn]] void wrong_type(const JValue& v, const char* expected) {
  fail(std::string("invalid type: ") + type_name(v.type) + ", expected " + expected);
}

double number_value(const JValue& v) {
  switch (v.type) {
    case JValue::Type::Unsigned: return static_cast<double>(v.u);
    case JValue::Type::Integer: return static_cast<double>(v.i);
    case JValue::Type::Float: return v.f;
    default: wrong_type(v, "a number");
  }
}

// An unsigned integer only from an integer literal within the type's range.
std::uint64_t unsigned_value(const JValue& v, std::uint64_t max) {
  std::uint64_t u;
  if (v.type == JValue::Type::Unsigned) {
    u = v.u;
  } else if (v.type == JValue::Type::Integer) {
    if (v.i < 0) fail("invalid value: negative integer, expected an unsigned integer");
    u = static_cast<std::uint64_t>(v.i);
  } else {
    wrong_type(v, "an unsigned integer");
  }
  if (u > max) fail("invalid value: integer out of range");
  return u;
}

// The single member of an enum or tagged-union object.
struct Member {
  const std::string& key;
  const JValue& value;
};
Member single_member(const JValue& v) {
  if (v.type != JValue::Type::Object) wrong_type(v, "an object with one key");
  if (v.keys.size() != 1) fail("invalid length: expected an object with exactly one key");
  return Member{v.keys.front(), v.items.front()};
}

// A record object: no key twice.
void check_unique_keys(const JValue& v) {
  if (v.keys.size() < 2) return;
  std::unordered_set<std::string_view> seen;
  seen.reserve(v.keys.size());
  for (const std::string& k : v.keys)
    if (!seen.insert(k).second) fail("duplicate field `" + k + "`");
}

const JValue* find_member(const JValue& obj, std::string_view key) {
  for (std::size_t i = 0; i < obj.keys.size(); ++i)
    if (obj.keys[i] == key) return &obj.items[i];
  return nullptr;
}

// What a read needs beyond the text: the installation's default settings,
// which absent "settings" keys take.
struct ReadContext {
  const Settings* settings_base = nullptr;
};

template <class T> void read(const JValue& v, T& out, const ReadContext& ctx);

void read_color(const JValue& v, Color& c) {
  if (v.type != JValue::Type::Array) wrong_type(v, "a colour array");
  if (v.items.size() != 3) fail("invalid length " + std::to_string(v.items.size()) + ", expected 3");
  c.r = static_cast<std::uint8_t>(unsigned_value(v.items[0], 255));
  c.g = static_cast<std::uint8_t>(unsigned_value(v.items[1], 255));
  c.b = static_cast<std::uint8_t>(unsigned_value(v.items[2], 255));
}

const std::string& string_value(const JValue& v) {
  if (v.type != JValue::Type::String) wrong_type(v, "a string");
  return v.s;
}

struct ObjectReadVisitor {
  const JValue& obj;
  const ReadContext& ctx;
  template <class F>
  void operator()(const char* key, F& field, Need need, ...) {
    if (const JValue* v = find_member(obj, key)) {
      read(*v, field, ctx);
    } else if (need == Need::Required) {
      fail(std::string("missing field `") + key + "`");
    } else if (need == Need::ObjOptional) {
      if constexpr (IsOptional<F>::value) field.reset();
    }
  }
};

struct ArrayReadVisitor {
  const JValue& arr;
  const ReadContext& ctx;
  std::size_t index = 0;
  template <class F>
  void operator()(const char*, F& field, Need need, ...) {
    const std::size_t i = index++;
    if (i < arr.items.size()) {
      read(arr.items[i], field, ctx);
    } else if (need != Need::Defaulted) {
      fail("invalid length " + std::to_string(arr.items.size()));
    }
  }
};

template <class T>
constexpr std::size_t field_count() {
  std::size_t n = 0;
  T probe{};
  Fields<T>::each(probe, [&n](auto&&...) { ++n; });
  return n;
}

// Reads a record into `out`, which holds what absent keys give.
template <class T>
void read_record(const JValue& v, T& out, const ReadContext& ctx) {
  if (v.type == JValue::Type::Object) {
    check_unique_keys(v);
    Fields<T>::each(out, ObjectReadVisitor{v, ctx});
  } else if (v.type == JValue::Type::Array) {
    static const std::size_t count = field_count<T>();
    if (v.items.size() > count) fail("invalid length " + std::to_string(v.items.size()));
    Fields<T>::each(out, ArrayReadVisitor{v, ctx, 0});
  } else {
    wrong_type(v, "a record (object or array)");
  }
}

// The value a record reader starts from when its key is present: what each
// absent key then gives.
template <class T>
T absent_base() {
  if constexpr (std::is_same_v<T, OutputLive>) {
    OutputLive o;
    o.pip_t0 = 0.0;
    o.clean_t0 = 0.0;
    return o;
  } else if constexpr (std::is_same_v<T, LiveState>) {
    return live_state_default();
  } else {
    return T{};
  }
}

template <class T>
void read(const JValue& v, T& out, const ReadContext& ctx) {
  if constexpr (std::is_same_v<T, Settings>) {
    Settings s = ctx.settings_base ? *ctx.settings_base : Settings{};
    read_record(v, s, ctx);
    out = std::move(s);
  } else if constexpr (std::is_same_v<T, Saved>) {
    read_record(v, out, ctx);
  } else if constexpr (IsRecord<T>::value) {
    T rec = absent_base<T>();
    read_record(v, rec, ctx);
    out = std::move(rec);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.type != JValue::Type::Bool) wrong_type(v, "a boolean");
    out = v.b;
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    out = static_cast<T>(unsigned_value(v, std::numeric_limits<T>::max()));
  } else if constexpr (std::is_same_v<T, float>) {
    // Beyond the 32-bit range a value reads as the largest finite one.
    out = static_cast<float>(std::clamp(number_value(v), -double(FLT_MAX), double(FLT_MAX)));
  } else if constexpr (std::is_same_v<T, double>) {
    out = number_value(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = string_value(v);
  } else if constexpr (std::is_same_v<T, Color>) {
    read_color(v, out);
  } else if constexpr (IsEnumType<T>::value) {
    const std::string* name;
    if (v.type == JValue::Type::String) {
      name = &v.s;
    } else {
      const auto [k, val] = single_member(v);
      if (val.type != JValue::Type::Null) fail("invalid type: " + std::string(type_name(val.type)) + ", expected null");
      name = &k;
    }
    const auto e = enum_from_name<T>(*name);
    if (!e) fail("unknown variant `" + *name + "`");
    out = *e;
  } else if constexpr (IsOptional<T>::value) {
    if (v.type == JValue::Type::Null) {
      out.reset();
    } else {
      typename T::value_type inner{};
      read(v, inner, ctx);
      out = std::move(inner);
    }
  } else if constexpr (IsVector<T>::value) {
    if (v.type != JValue::Type::Array) wrong_type(v, "an array");
    T list;
    list.reserve(v.items.size());
    for (const JValue& item : v.items) {
      typename T::value_type x{};
      read(item, x, ctx);
      list.push_back(std::move(x));
    }
    out = std::move(list);
  } else if constexpr (std::is_same_v<T, std::array<OutputLive, 2>>) {
    if (v.type != JValue::Type::Array) wrong_type(v, "an array of two outputs");
    if (v.items.size() != 2) fail("invalid length " + std::to_string(v.items.size()) + ", expected 2");
    read(v.items[0], out[0], ctx);
    read(v.items[1], out[1], ctx);
  } else if constexpr (std::is_same_v<T, CanvasSize>) {
    if (v.type != JValue::Type::Array) wrong_type(v, "an array of two sizes");
    if (v.items.size() != 2) fail("invalid length " + std::to_string(v.items.size()) + ", expected 2");
    out.width = static_cast<std::uint32_t>(unsigned_value(v.items[0], UINT32_MAX));
    out.height = static_cast<std::uint32_t>(unsigned_value(v.items[1], UINT32_MAX));
  } else if constexpr (std::is_same_v<T, std::map<std::string, CamAdjust>>) {
    if (v.type != JValue::Type::Object) wrong_type(v, "a map");
    T map;
    // A camera given twice keeps its later framing.
    for (std::size_t i = 0; i < v.keys.size(); ++i) read(v.items[i], map[v.keys[i]], ctx);
    out = std::move(map);
  } else if constexpr (std::is_same_v<T, MediaRef>) {
    const auto [name, val] = single_member(v);
    if (name == "Image") {
      out = MediaRef::image(string_value(val));
    } else if (name == "Video") {
      VideoData d;
      read(val, d, ctx);
      out = MediaRef::video(std::move(d.path), d.sound, d.looping);
    } else {
      fail("unknown variant `" + name + "`");
    }
  } else if constexpr (std::is_same_v<T, Background>) {
    const auto [name, val] = single_member(v);
    const auto kind = enum_from_name<BackgroundKind>(name);
    if (!kind) fail("unknown variant `" + name + "`");
    switch (*kind) {
      case BackgroundKind::Color: {
        Color c;
        read_color(val, c);
        out = Background::color(c);
        break;
      }
      case BackgroundKind::Gradient: {
        if (val.type != JValue::Type::Array) wrong_type(val, "an array of two colours");
        if (val.items.size() != 2) fail("invalid length " + std::to_string(val.items.size()) + ", expected 2");
        Color a, b;
        read_color(val.items[0], a);
        read_color(val.items[1], b);
        out = Background::gradient(a, b);
        break;
      }
      default:
        out = Background{*kind, {}, string_value(val)};
    }
  } else if constexpr (std::is_same_v<T, AdItem>) {
    const auto [name, val] = single_member(v);
    const auto kind = enum_from_name<AdItemKind>(name);
    if (!kind) fail("unknown variant `" + name + "`");
    if (*kind == AdItemKind::Text) {
      TextAd t;
      read(val, t, ctx);
      out = AdItem::text(std::move(t.title), std::move(t.body), t.color);
    } else {
      out = AdItem{*kind, {}, {}, Color{}, string_value(val)};
    }
  } else {
    static_assert(sizeof(T) == 0, "no JSON form");
  }
}

// Parses `text` into a tree under the top-level rules.
bool parse_document(std::string_view text, JValue& root, std::string& error) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    error = "byte-order mark before the value";
    return false;
  }
  // The library's lexer takes a NUL byte for the end of the text, which would
  // let anything after one through. No valid text holds a NUL byte (inside a
  // string it must be escaped), so refuse it here.
  if (text.find('\0') != std::string_view::npos) {
    error = "NUL byte in the text";
    return false;
  }
  DocumentBuilder builder;
  bool ok;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    builder.error = e.what();
    ok = false;
  }
  if (!ok) {
    error = builder.error.empty() ? "unparseable" : builder.error;
    return false;
  }
  root = std::move(builder.root);
  return true;
}

template <class T>
bool read_text(std::string_view text, T& out, const ReadContext& ctx, std::string& error) {
  JValue root;
  if (!parse_document(text, root, error)) return false;
  try {
    read(root, out, ctx);
  } catch (const ReadError& e) {
    error = e.what();
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> serialize_saved(const Saved& saved) {
  try {
    return pretty(to_json(saved));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string serialize_live_state(const LiveState& state) { return pretty(to_json(state)); }

SavedParse parse_saved(std::string_view text, const Settings& settings_base) {
  SavedParse result;
  Saved saved{settings_base, Library{}, live_state_default()};
  if (read_text(text, saved, ReadContext{&settings_base}, result.error)) result.saved = std::move(saved);
  return result;
}

template <class T>
std::string record_json(const T& value) {
  return pretty(to_json(value));
}

template <class T>
std::optional<T> parse_record_json(std::string_view text, std::string* error) {
  T out{};
  std::string err;
  const Settings base = settings_default(KnownFolders{});
  if (!read_text(text, out, ReadContext{&base}, err)) {
    if (error) *error = err;
    return std::nullopt;
  }
  return out;
}

template <class T>
bool same_record(const T& a, const T& b) {
  return same_value(a, b);
}

#define VS_INSTANTIATE(T)                                 \
  template std::string record_json<T>(const T&);          \
  template std::optional<T> parse_record_json<T>(std::string_view, std::string*); \
  template bool same_record<T>(const T&, const T&);
VS_INSTANTIATE(Slide)
VS_INSTANTIATE(MediaRef)
VS_INSTANTIATE(Background)
VS_INSTANTIATE(Look)
VS_INSTANTIATE(Showable)
VS_INSTANTIATE(Where)
VS_INSTANTIATE(LowerThird)
VS_INSTANTIATE(TitleCard)
VS_INSTANTIATE(Caption)
VS_INSTANTIATE(Ticker)
VS_INSTANTIATE(LogoBug)
VS_INSTANTIATE(AdItem)
VS_INSTANTIATE(BreakScene)
VS_INSTANTIATE(OutputLive)
VS_INSTANTIATE(CamAdjust)
VS_INSTANTIATE(LiveState)
VS_INSTANTIATE(Destination)
VS_INSTANTIATE(Song)
VS_INSTANTIATE(Person)
VS_INSTANTIATE(MediaFile)
VS_INSTANTIATE(Library)
VS_INSTANTIATE(Quality)
#undef VS_INSTANTIATE
template bool same_record<Controls>(const Controls&, const Controls&);

}  // namespace vesperine
