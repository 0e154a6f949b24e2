// The saved records: slides, backgrounds and looks, on-air graphics, the break
// scene, the two output records, the live state, the settings and the library,
// and the whole-file record `Saved`. All are plain values: a copy is a deep copy
// and nothing refers to anything else.
//
// Tagged unions (`MediaRef`, `Background`, `AdItem`) are flat structs with a
// kind; only the data of their kind takes part in equality, `same_record` and
// the file. Build them with their static helpers (`Background::gradient(..)`).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

// ---- Shared value kinds ----

// Sample texts of a new installation.
inline constexpr std::string_view kSampleChurchName = "Grace Community Church";
inline constexpr std::string_view kSamplePastorName = "Pastor John Miller";
inline constexpr std::string_view kDefaultTickerText =
    "Welcome to our live service  \xE2\x80\xA2  Give online at the church website  \xE2\x80\xA2  "
    "Prayer requests: send a message to the prayer team";

// Red, green, blue. Packed into 32 bits, red is the lowest byte.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  constexpr std::uint32_t packed() const {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16);
  }
  friend bool operator==(const Color&, const Color&) = default;
};

// A program-clock time that stands for "long ago": every fade from it is complete.
inline constexpr double kLongAgo = -10.0;

// ---- Enumerations (stored by variant name, in this order) ----

enum class SlideKind { Scripture, Lyrics, Announcement, Title, Media };
enum class Font { Serif, Sans, SansBold };
enum class SlideLayout { Full, LowerThird, Cover, Transparent, SideLeft, SideRight };
enum class Transition { Cut, Fade, Push, Rise, Wipe };
enum class PipLayout { Off, Corner, Side };
enum class LowerThirdStyle { Classic, Clean, Banner, Minimal };
enum class Anim { Slide, Fade, Wipe, Rise };
enum class Quality { Hd720, Hd1080 };
enum class MediaKind { Image, Video, Audio };

// Variant names as stored in the file, indexed by the enum's value.
template <class E> struct EnumNames;
template <> struct EnumNames<SlideKind> {
  static constexpr std::array<std::string_view, 5> names{"Scripture", "Lyrics", "Announcement", "Title", "Media"};
};
template <> struct EnumNames<Font> {
  static constexpr std::array<std::string_view, 3> names{"Serif", "Sans", "SansBold"};
};
template <> struct EnumNames<SlideLayout> {
  static constexpr std::array<std::string_view, 6> names{"Full", "LowerThird", "Cover", "Transparent", "SideLeft", "SideRight"};
};
template <> struct EnumNames<Transition> {
  static constexpr std::array<std::string_view, 5> names{"Cut", "Fade", "Push", "Rise", "Wipe"};
};
template <> struct EnumNames<PipLayout> {
  static constexpr std::array<std::string_view, 3> names{"Off", "Corner", "Side"};
};
template <> struct EnumNames<LowerThirdStyle> {
  static constexpr std::array<std::string_view, 4> names{"Classic", "Clean", "Banner", "Minimal"};
};
template <> struct EnumNames<Anim> {
  static constexpr std::array<std::string_view, 4> names{"Slide", "Fade", "Wipe", "Rise"};
};
template <> struct EnumNames<Quality> {
  static constexpr std::array<std::string_view, 2> names{"Hd720", "Hd1080"};
};
template <> struct EnumNames<MediaKind> {
  static constexpr std::array<std::string_view, 3> names{"Image", "Video", "Audio"};
};

template <class E>
constexpr std::string_view enum_name(E e) {
  const auto i = static_cast<std::size_t>(e);
  return i < EnumNames<E>::names.size() ? EnumNames<E>::names[i] : std::string_view("?");
}

// Exact match, upper and lower case included.
template <class E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  for (std::size_t i = 0; i < EnumNames<E>::names.size(); ++i)
    if (EnumNames<E>::names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

// Names shown to the operator.
std::string_view font_label(Font f);                        // "Playfair (serif)", "Figtree", "Figtree bold"
std::string_view slide_layout_label(SlideLayout l);         // "Over picture", ...
std::string_view slide_layout_description(SlideLayout l);   // the picker's line under the name
std::string_view lower_third_style_label(LowerThirdStyle s);  // "Classic bar", ...
std::string_view anim_label(Anim a);                        // "Slide in", ...
// The slide-layout picker lists the layouts in this order.
inline constexpr std::array<SlideLayout, 6> kSlideLayoutPickerOrder{
    SlideLayout::Cover, SlideLayout::Full, SlideLayout::Transparent,
    SlideLayout::LowerThird, SlideLayout::SideLeft, SlideLayout::SideRight};

// ---- Slides and media references ----

enum class MediaRefKind { Image, Video };
template <> struct EnumNames<MediaRefKind> {
  static constexpr std::array<std::string_view, 2> names{"Image", "Video"};
};

// The picture or video a slide shows. `Image` uses only `path`.
struct MediaRef {
  MediaRefKind kind = MediaRefKind::Image;
  std::string path;
  bool sound = false;    // Video: the clip's sound is played
  bool looping = false;  // Video: the clip starts again when it ends

  static MediaRef image(std::string path) { return MediaRef{MediaRefKind::Image, std::move(path), false, false}; }
  static MediaRef video(std::string path, bool sound, bool looping) {
    return MediaRef{MediaRefKind::Video, std::move(path), sound, looping};
  }
  friend bool operator==(const MediaRef& a, const MediaRef& b) {
    if (a.kind != b.kind || a.path != b.path) return false;
    return a.kind == MediaRefKind::Image || (a.sound == b.sound && a.looping == b.looping);
  }
};

struct Slide {
  SlideKind kind = SlideKind::Title;
  std::string text;     // lines separated by '\n'
  std::string caption;  // where the words come from
  std::optional<MediaRef> media;
  std::string label;    // short name in the list of slides
  friend bool operator==(const Slide&, const Slide&) = default;
};

// ---- Backgrounds and looks ----

enum class BackgroundKind { Color, Gradient, Image, Video, Camera };
template <> struct EnumNames<BackgroundKind> {
  static constexpr std::array<std::string_view, 5> names{"Color", "Gradient", "Image", "Video", "Camera"};
};

// What fills the picture (also an output's second source).
// Color uses colors[0]; Gradient colors[0] (top left) to colors[1] (bottom right);
// Image and Video hold a file path in `text`; Camera the stored capture choice
// (capture id, "|", label).
struct Background {
  BackgroundKind kind = BackgroundKind::Color;
  std::array<Color, 2> colors{};
  std::string text;

  static Background color(Color c) { return Background{BackgroundKind::Color, {c, Color{}}, {}}; }
  static Background gradient(Color a, Color b) { return Background{BackgroundKind::Gradient, {a, b}, {}}; }
  static Background image(std::string path) { return Background{BackgroundKind::Image, {}, std::move(path)}; }
  static Background video(std::string path) { return Background{BackgroundKind::Video, {}, std::move(path)}; }
  static Background camera(std::string choice) { return Background{BackgroundKind::Camera, {}, std::move(choice)}; }

  friend bool operator==(const Background& a, const Background& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case BackgroundKind::Color: return a.colors[0] == b.colors[0];
      case BackgroundKind::Gradient: return a.colors == b.colors;
      default: return a.text == b.text;
    }
  }
};

// The background of a new live state and of `reset_background`: a gradient
// from (28, 32, 58) to (92, 52, 74).
inline Background default_background() { return Background::gradient({28, 32, 58}, {92, 52, 74}); }

struct Look {
  Font font = Font::Serif;
  Color color{255, 255, 255};
  float size = 1.0f;
  bool shadow = true;
  bool outline = false;
  bool boxed = false;
  bool uppercase_lyrics = false;
  SlideLayout layout = SlideLayout::Full;
  float dim = 0.25f;
  bool vignette = true;
  bool slow_zoom = true;
  friend bool operator==(const Look&, const Look&) = default;
};

// ---- On-air graphics ----

struct Showable {
  bool visible = false;
  double t0 = kLongAgo;  // program-clock seconds of the last change of `visible`
  friend bool operator==(const Showable&, const Showable&) = default;
};

struct Where {
  bool screen = false;  // output 0, the in-church screen
  bool stream = false;  // output 1, the stream picture
  friend bool operator==(const Where&, const Where&) = default;
};

struct LowerThird {
  std::string name{kSamplePastorName};
  std::string title = "Lead Pastor";
  LowerThirdStyle style = LowerThirdStyle::Classic;
  Anim anim = Anim::Slide;
  Color accent{224, 178, 82};
  Showable show;
  Where place{false, true};
  friend bool operator==(const LowerThird&, const LowerThird&) = default;
};

struct TitleCard {
  std::string text = "Sunday Service";
  std::string sub = "Walking in faith";
  bool centered = false;
  Anim anim = Anim::Rise;
  Showable show;
  Where place{false, true};
  friend bool operator==(const TitleCard&, const TitleCard&) = default;
};

struct Caption {
  std::vector<std::string> lines;  // oldest first, at most kMaxCaptionLines kept by the engine
  Showable show;
  Where place{true, true};
  double last_t = 0.0;      // program-clock seconds of the last new line
  float auto_clear = 8.0f;  // seconds; 0 or less: never
  bool large = false;
  friend bool operator==(const Caption&, const Caption&) = default;
};
inline constexpr std::size_t kMaxCaptionLines = 20;

struct Ticker {
  std::string text{kDefaultTickerText};
  float speed = 90.0f;  // pixels per second at a picture height of 720
  Showable show;
  Where place{false, true};
  Color color{224, 178, 82};
  friend bool operator==(const Ticker&, const Ticker&) = default;
};

struct LogoBug {
  std::string text{kSampleChurchName};
  std::optional<std::string> image;  // picture path; none or empty: the text is shown
  Showable show;
  Where place{false, true};
  bool live_badge = true;
  friend bool operator==(const LogoBug&, const LogoBug&) = default;
};

// ---- Break scene and ads ----

enum class AdItemKind { Text, Image, Video };
template <> struct EnumNames<AdItemKind> {
  static constexpr std::array<std::string_view, 3> names{"Text", "Image", "Video"};
};

// One ad. Text uses title, body and color; Image and Video use path.
struct AdItem {
  AdItemKind kind = AdItemKind::Text;
  std::string title;
  std::string body;
  Color color{};
  std::string path;

  static AdItem text(std::string title, std::string body, Color color) {
    return AdItem{AdItemKind::Text, std::move(title), std::move(body), color, {}};
  }
  static AdItem image(std::string path) { return AdItem{AdItemKind::Image, {}, {}, Color{}, std::move(path)}; }
  static AdItem video(std::string path) { return AdItem{AdItemKind::Video, {}, {}, Color{}, std::move(path)}; }

  friend bool operator==(const AdItem& a, const AdItem& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == AdItemKind::Text) return a.title == b.title && a.body == b.body && a.color == b.color;
    return a.path == b.path;
  }
};

struct BreakScene {
  std::string message = "We'll be right back";
  std::string sub = "Stay with us. The service continues shortly.";
  float countdown_min = 5.0f;  // minutes; 0 or less: no countdown
  float ad_seconds = 8.0f;     // drawing uses at least 2.0
  std::vector<AdItem> ads{
      AdItem::text("Youth night this Friday", "7 pm in the main hall. Bring a friend!", Color{60, 90, 160}),
      AdItem::text("Give online", "Support the ministry from anywhere, any time.", Color{120, 70, 110})};
  Where place{true, true};
  bool music = true;
  bool mute_mic = true;
  bool pause_recording = false;
  Showable show;
  std::optional<double> ends_at;  // program-clock time the countdown reaches zero
  friend bool operator==(const BreakScene&, const BreakScene&) = default;
};

// ---- Output picture record ----

struct OutputLive {
  Background background = default_background();
  std::optional<Background> prev_background;
  double bg_t0 = kLongAgo;
  std::optional<Slide> slide;
  std::optional<Slide> prev_slide;
  double slide_t0 = kLongAgo;
  Transition transition = Transition::Fade;
  Look look;
  bool black = false;
  double black_t0 = kLongAgo;
  std::optional<Background> pip;
  PipLayout pip_layout = PipLayout::Off;
  double pip_t0 = kLongAgo;
  bool clean = false;
  double clean_t0 = kLongAgo;
  float pip_size = 0.36f;         // corner picture width as a fraction of the output width
  std::uint8_t pip_corner = 1;    // 0 top left, 1 top right, 2 bottom left, 3 bottom right
  friend bool operator==(const OutputLive&, const OutputLive&) = default;
};

// The corner-picture size choices.
inline constexpr float kPipSizeSmall = 0.26f;
inline constexpr float kPipSizeMedium = 0.36f;
inline constexpr float kPipSizeLarge = 0.48f;

// ---- Live state ----

// Digital framing of one camera.
struct CamAdjust {
  float zoom = 1.0f;  // 1.0 .. 4.0
  float x = 0.0f;     // -1.0 left edge .. 1.0 right edge
  float y = 0.0f;     // -1.0 top edge .. 1.0 bottom edge
  friend bool operator==(const CamAdjust&, const CamAdjust&) = default;
};

struct CanvasSize {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  friend bool operator==(const CanvasSize&, const CanvasSize&) = default;
};

// The outputs of a new live state: both alike except that the stream's look
// uses the sans face in the lower-third layout.
inline std::array<OutputLive, 2> default_outputs() {
  std::array<OutputLive, 2> o;
  o[1].look.font = Font::Sans;
  o[1].look.layout = SlideLayout::LowerThird;
  return o;
}

// LiveState{} is the default live state (`live_state_default`).
struct LiveState {
  std::array<OutputLive, 2> outputs = default_outputs();  // 0 the in-church screen, 1 the stream picture
  bool mirror = true;                 // "Same picture"
  LowerThird lower_third;
  TitleCard title;
  Caption caption;
  Ticker ticker;
  LogoBug logo;
  BreakScene brk;
  bool is_live = false;
  CanvasSize canvas;
  std::uint64_t version = 1;  // change counter; wraps around
  std::map<std::string, CamAdjust> cam_adjust;  // by stored camera text
  friend bool operator==(const LiveState&, const LiveState&) = default;
};

// ---- Settings and destinations ----

struct Destination {
  std::string service;  // preset id: "youtube", ..., anything else is the custom preset
  std::string name;
  std::string server;   // rtmp://, rtmps:// or srt:// address
  std::string key;      // the stream key
  bool enabled = false;
  friend bool operator==(const Destination&, const Destination&) = default;
};

CanvasSize quality_size(Quality q);  // 1280 x 720 or 1920 x 1080

// Settings{} leaves `record_dir` empty: `settings_default` fills it from the known folders.
struct Settings {
  std::string church_name{kSampleChurchName};
  std::vector<Destination> destinations;
  Quality quality = Quality::Hd720;
  std::uint32_t bitrate_kbps = 4000;
  std::string encoder = "libx264";
  std::string record_dir;
  std::string ffmpeg_path;
  std::string mic_device;     // empty: the computer's default input
  std::string output_device;  // empty: the computer's default speakers
  bool record_with_live = true;
  bool monitor_in_room = true;
  std::uint64_t projector_display = 2;  // counted from 1; 0 is taken as 1
  std::uint64_t verses_per_slide = 1;
  std::string translation = "WEB";
  friend bool operator==(const Settings&, const Settings&) = default;
};

// ---- Library ----

struct Song {
  std::string title;
  std::string author;
  std::string lyrics;  // blocks separated by blank lines
  SlideKind kind = SlideKind::Lyrics;
  friend bool operator==(const Song&, const Song&) = default;
};

struct Person {
  std::string name;
  std::string title;  // the role
  friend bool operator==(const Person&, const Person&) = default;
};

struct MediaFile {
  std::string path;
  MediaKind kind = MediaKind::Image;
  friend bool operator==(const MediaFile&, const MediaFile&) = default;
};

struct Library {
  std::vector<Song> songs;
  std::vector<Person> people;
  std::vector<MediaFile> media;
  std::vector<std::string> playlist;  // music list: sound file paths in play order
  std::string caption_script;         // one caption per line
  friend bool operator==(const Library&, const Library&) = default;
};

// ---- The settings file's record ----

struct Saved {
  Settings settings;
  Library library;
  LiveState state;
  friend bool operator==(const Saved&, const Saved&) = default;
};

}  // namespace vesperine
