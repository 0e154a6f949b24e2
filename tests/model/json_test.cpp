/*
 * Pins the JSON form of the saved settings, library and live state, in both directions. Values
 * built here go through serialize_saved and back through parse_saved, while hand-written texts
 * check which forms the reader takes and which it refuses. The accepted and refused tables share
 * one mechanism: a small document with a `$` in it, which fill() replaces by the piece under test
 * before parse() reads the result. Single records go through parse_record_json and record_json,
 * without a whole saved file around them. The tests share no mutable state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "model/defaults.h"
#include "model/json.h"
#include "platform/text_path.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

// Fixed folders keep the default record folder the same on whatever machine runs the tests.
KnownFolders test_folders() {
  KnownFolders f;
  f.videos = "/home/op/Videos";
  f.profile = "/home/op";
  return f;
}

// The library is left empty on purpose: a file without a library reads as an empty one, and the
// "{}" test compares against this value.
Saved default_saved() { return Saved{settings_default(test_folders()), Library{}, live_state_default()}; }

// Passes the same default settings that default_saved() uses. Absent settings are filled from
// them, so the two helpers must stay in step or the comparisons with default_saved() fail.
SavedParse parse(std::string_view text) { return parse_saved(text, settings_default(test_folders())); }

// A saved file that uses every kind of value: every variant, optional values
// present, text that needs escapes, a Windows path, non-ASCII text.
Saved rich_saved() {
  // Starts from the defaults and overwrites fields, so a newly added field is only tested at its
  // default until it is also set here.
  Saved s = default_saved();
  s.settings.destinations = {Destination{"youtube", "Main", "rtmp://a.example/live", "k-1\"2", true},
                             Destination{"custom", "", "srt://b:9000", "", false}};
  s.settings.quality = Quality::Hd1080;
  // 2^32 - 1, the largest value an unsigned 32-bit field holds; the refused table has the next
  // number up.
  s.settings.bitrate_kbps = 4294967295u;
  s.settings.ffmpeg_path = "C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe";
  // 2^64 - 1 has no exact double, so a reader or writer that passed integers through floating
  // point would change it.
  s.settings.projector_display = 18446744073709551615ull;
  s.library = sample_library();
  s.library.media = {MediaFile{"/m/a.png", MediaKind::Image}, MediaFile{"/m/b.mp3", MediaKind::Audio}};
  s.library.playlist = {"/m/b.mp3", "/m/c.ogg"};
  LiveState& st = s.state;
  st.outputs[0].background = Background::camera("v4l2:/dev/video0|Front camera");
  st.outputs[0].prev_background = Background::color({1, 2, 3});
  // The two flags are sound and then looping. They differ here, so swapping them on the way
  // through would show.
  st.outputs[0].slide = Slide{SlideKind::Media, "", "", MediaRef::video("/v/clip.mp4", true, false), "clip.mp4"};
  // Puts a quote, a line break, a backslash and a tab in one string, and two- and three-byte UTF-8
  // in the next, so both escaping and plain pass-through are exercised.
  st.outputs[0].prev_slide = Slide{SlideKind::Lyrics, "line \"one\"\nline\\two\ttab", "Caf\xC3\xA9 \xC2\xB7 \xE2\x80\x94", std::nullopt, "V1"};
  st.outputs[0].pip = Background::image("/p/x.png");
  st.outputs[0].pip_layout = PipLayout::Corner;
  st.outputs[0].pip_corner = 255;
  st.outputs[0].pip_size = 0.48f;
  st.outputs[0].black = true;
  // Has more digits than a float can keep, so narrowing this double would break the round trip.
  st.outputs[0].slide_t0 = 1234.5678901234;
  st.outputs[1].background = Background::video("D:\\loops\\sky.mp4");
  st.outputs[1].slide = Slide{SlideKind::Media, "", "", MediaRef::image("/i.png"), ""};
  st.outputs[1].look.size = 1.3f;
  st.outputs[1].look.dim = -0.1f;
  st.outputs[1].transition = Transition::Wipe;
  st.mirror = false;
  st.caption.lines = {"one", "two \xF0\x9F\x99\x8F"};
  st.caption.show.visible = true;
  st.logo.image = "/logo.png";
  st.brk.ads.push_back(AdItem::image("/ad.png"));
  st.brk.ads.push_back(AdItem::video("/ad.mp4"));
  st.brk.ends_at = 99.25;
  st.brk.countdown_min = 0.1f;
  st.canvas = {1920, 1080};
  st.version = 18446744073709551615ull;
  // Map keys are free text taken from the device, here with slashes, a colon, a bar and a space,
  // and must come back unchanged. The second entry holds only default values and must still be
  // written.
  st.cam_adjust["v4l2:/dev/video0|Front camera"] = CamAdjust{2.5f, -0.3f, 1.0f};
  st.cam_adjust["screen:1|Display 1"] = CamAdjust{};
  return s;
}

// Compares with a stored text byte for byte, so a change in key order, indentation, number format
// or a default value fails here. After such a change is made on purpose, the data file has to be
// updated with it.
TEST(SavedJson, DefaultsWriteTheExactPrettyText) {
  std::string expected = test::read_file(std::string(VESPERINE_TEST_DATA_DIR) + "/model/saved_defaults.json");
  ASSERT_FALSE(expected.empty());
  // The record folder is joined with the system's separator (a backslash on Windows, escaped in JSON).
  const std::string unix_dir = "/home/op/Videos/Vesperine recordings";
  std::string dir = utf8_of(std::filesystem::path("/home/op/Videos") / "Vesperine recordings");
  // Doubles each backslash as JSON does: `a\b` becomes `a\\b`. The step of 2 passes over both the
  // inserted character and the original; a smaller step would find the original again and never
  // end.
  for (std::size_t at = 0; (at = dir.find('\\', at)) != std::string::npos; at += 2) dir.insert(at, 1, '\\');
  const std::size_t at = expected.find(unix_dir);
  ASSERT_NE(at, std::string::npos);
  // Only the first occurrence is replaced, so the stored text is expected to name the folder once.
  expected.replace(at, unix_dir.size(), dir);
  const auto text = serialize_saved(default_saved());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, expected);
  // The text ends with the closing brace, without a line break after it.
  EXPECT_EQ(text->back(), '}');
  const SavedParse back = parse(*text);
  ASSERT_TRUE(back.saved) << back.error;
  EXPECT_EQ(*back.saved, default_saved());
}

// Compares values first and then text. Writing the parsed value again must give the same bytes,
// which catches a difference that == on the records might not see.
TEST(SavedJson, EveryKindOfValueRoundTrips) {
  const Saved s = rich_saved();
  const auto text = serialize_saved(s);
  ASSERT_TRUE(text);
  const SavedParse back = parse(*text);
  ASSERT_TRUE(back.saved) << back.error;
  EXPECT_EQ(*back.saved, s);
  EXPECT_EQ(serialize_saved(*back.saved), text);
  // Escapes only where needed: the quote, the backslash and control characters.
  EXPECT_NE(text->find(R"("C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe")"), std::string::npos);
  // Undoing the C++ escapes, the file holds `"line \"one\"\nline\\two\ttab"`, with the line break
  // and the tab written as two characters each.
  EXPECT_NE(text->find("\"line \\\"one\\\"\\nline\\\\two\\ttab\""), std::string::npos);
  EXPECT_NE(text->find("Caf\xC3\xA9"), std::string::npos);
  EXPECT_NE(text->find("\"Video\": {\n"), std::string::npos);
  // 0.48f is really about 0.47999999, so this checks that floats are written with the fewest
  // digits that read back to the same float, not widened to double first.
  EXPECT_NE(text->find("\"pip_size\": 0.48,"), std::string::npos);
  EXPECT_NE(text->find("\"countdown_min\": 0.1,"), std::string::npos);
  EXPECT_NE(text->find("\"dim\": -0.1,"), std::string::npos);
}

// JSON has no NaN or infinity, and a null in a required number makes the whole file unreadable, as
// the refused "t0 null" row shows. So one bad number must not cost the user the saved file: NaN
// comes back as a usable value and infinity as the largest finite number of the same sign.
TEST(SavedJson, NonFiniteFloatsAreNeverWrittenAsNull) {
  Saved s = default_saved();
  s.state.outputs[0].look.size = std::numeric_limits<float>::quiet_NaN();
  s.state.outputs[0].pip_size = std::numeric_limits<float>::infinity();
  s.state.outputs[1].bg_t0 = std::numeric_limits<double>::quiet_NaN();
  s.state.outputs[1].slide_t0 = -std::numeric_limits<double>::infinity();
  s.state.ticker.speed = -std::numeric_limits<float>::infinity();
  s.state.brk.ends_at = std::numeric_limits<double>::quiet_NaN();
  s.state.cam_adjust["c"] = CamAdjust{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
  const auto text = serialize_saved(s);
  ASSERT_TRUE(text);
  const SavedParse back = parse(*text);
  ASSERT_TRUE(back.saved) << back.error;
  const LiveState& st = back.saved->state;
  EXPECT_EQ(st.outputs[0].look.size, 1.0f);
  EXPECT_EQ(st.outputs[0].pip_size, FLT_MAX);
  // The substitute for NaN depends on the field: -10.0 for this start time, 1.0 for a size or
  // zoom, and no value at all for the optional ends_at.
  EXPECT_EQ(st.outputs[1].bg_t0, -10.0);
  EXPECT_EQ(st.outputs[1].slide_t0, -DBL_MAX);
  EXPECT_EQ(st.ticker.speed, -FLT_MAX);
  EXPECT_FALSE(st.brk.ends_at);
  EXPECT_EQ(st.cam_adjust.at("c").zoom, 1.0f);
}

// 1e39 and -1e300 fit a double but not a float, whose limit is about 3.4e38. Narrowing them
// unchecked could give an infinity, so they are clamped and keep their sign.
TEST(SavedJson, NumbersBeyondTheFloatRangeReadAsTheLimit) {
  // Neighbouring raw strings are joined by the compiler, so this is one line of JSON with no gap
  // at the seam.
  const auto look = parse_record_json<Look>(
      R"({"font":"Sans","color":[1,2,3],"size":1e39,"shadow":true,"outline":false,"boxed":false,)"
      R"("uppercase_lyrics":false,"layout":"Cover","dim":-1e300,"vignette":true,"slow_zoom":false})");
  ASSERT_TRUE(look);
  EXPECT_EQ(look->size, FLT_MAX);
  EXPECT_EQ(look->dim, -FLT_MAX);
}

TEST(SavedJson, AbsentKeysFollowEachRecordsRule) {
  // Saved, Settings and LiveState fill absent keys from their defaults.
  SavedParse p = parse("{}");
  ASSERT_TRUE(p.saved) << p.error;
  EXPECT_EQ(*p.saved, default_saved());
  EXPECT_TRUE(p.saved->library.songs.empty());  // not the sample library

  // Keys are matched with their exact case: "Church_name" counts as unknown and is skipped, so it
  // neither overrides "church_name" nor counts as a repeat of it.
  p = parse(R"({"settings": {"church_name": "St Mark", "Church_name": "x"}, "state": {"mirror": false}})");
  ASSERT_TRUE(p.saved) << p.error;
  Saved want = default_saved();
  want.settings.church_name = "St Mark";
  want.state.mirror = false;
  EXPECT_EQ(*p.saved, want);

  // An output record: seven keys required, the rest from its absent column.
  const std::string slide = R"({"kind":"Title","text":"t","caption":"","label":""})";
  const std::string look = R"({"font":"Sans","color":[1,2,3],"size":1,"shadow":true,"outline":false,"boxed":false,)"
                           R"("uppercase_lyrics":false,"layout":"Cover","dim":0.5,"vignette":true,"slow_zoom":false})";
  // Whole numbers stand in for floats here (slide_t0 2, size 1), and the transition uses the
  // object form, which has to mean the same as the bare name "Cut".
  const std::string out = R"({"background":{"Color":[1,2,3]},"bg_t0":1.5,"slide_t0":2,"transition":{"Cut":null},"look":)" +
                          look + R"(,"black":true,"black_t0":3,"slide":)" + slide + "}";
  const auto o = parse_record_json<OutputLive>(out);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->prev_background || o->prev_slide || o->pip);
  EXPECT_EQ(o->pip_layout, PipLayout::Off);
  EXPECT_EQ(o->pip_t0, 0.0);
  // An absent clean_t0 reads as 0.0, although live_state_default() sets -10.0. Values absent from
  // an output record do not come from the default live state.
  EXPECT_EQ(o->clean_t0, 0.0);
  EXPECT_EQ(o->pip_size, 0.36f);
  EXPECT_EQ(o->pip_corner, 1);
  EXPECT_EQ(o->look.size, 1.0f);
  EXPECT_EQ(o->transition, Transition::Cut);
  EXPECT_EQ(o->slide->kind, SlideKind::Title);
  EXPECT_FALSE(o->slide->media);

  // The array form: ten values read, nine or eighteen do not.
  const std::string ten = "[{\"Color\":[1,2,3]},null,0,null,null,0,\"Fade\"," + look + ",false,0";
  EXPECT_TRUE(parse_record_json<OutputLive>(ten + "]"));
  EXPECT_FALSE(parse_record_json<OutputLive>("[{\"Color\":[1,2,3]},null,0,null,null,0,\"Fade\"," + look + ",false]"));
  EXPECT_FALSE(parse_record_json<OutputLive>(ten + ",null,\"Off\",0,false,0,0.36,1,7]"));
  EXPECT_TRUE(parse_record_json<OutputLive>(ten + ",null,\"Off\",0,false,0,0.36,1]"));

  // A live state array takes the fields after its last value from the default.
  const auto st = parse_record_json<LiveState>("[]");
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, live_state_default());

  // Only the image may be missing from the object form. In the array form it cannot be left out,
  // because the later values would move up; the refused table has that case.
  const auto logo = parse_record_json<LogoBug>(
      R"({"text":"x","show":{"visible":true,"t0":1},"place":[true,false],"live_badge":false})");
  ASSERT_TRUE(logo);
  EXPECT_FALSE(logo->image);
  EXPECT_TRUE(logo->place.screen);
}

// Pieces substituted into a small saved file: `$` is replaced by the piece.
struct Case {
  const char* name;
  const char* doc;
  const char* piece;
};

// Replaces each `$` in the document, since some have two. The piece goes in as it stands and may
// be empty or invalid JSON.
std::string fill(const Case& c) {
  std::string doc = c.doc;
  // The search resumes after the inserted piece, so a `$` inside a piece is left alone and cannot
  // make the loop run for ever.
  for (auto at = doc.find('$'); at != std::string::npos; at = doc.find('$', at + std::string_view(c.piece).size()))
    doc.replace(at, 1, c.piece);
  return doc;
}

// The `$` is the background of the first output; the second output is complete because the state
// needs both. A piece may also close its value and add keys beside it:
// `{"Image":"x"},"pip_corner":256` tests pip_corner while the background stays valid.
constexpr const char* kLookDoc =
    R"({"state":{"outputs":[{"background":$,"bg_t0":0,"slide_t0":0,"transition":"Cut","look":)"
    R"({"font":"Sans","color":[1,2,3],"size":1,"shadow":true,"outline":false,"boxed":false,"uppercase_lyrics":false,)"
    R"("layout":"Cover","dim":0.5,"vignette":true,"slow_zoom":false},"black":false,"black_t0":0},)"
    R"({"background":{"Image":"x"},"bg_t0":0,"slide_t0":0,"transition":"Cut","look":)"
    R"({"font":"Sans","color":[1,2,3],"size":1,"shadow":true,"outline":false,"boxed":false,"uppercase_lyrics":false,)"
    R"("layout":"Cover","dim":0.5,"vignette":true,"slow_zoom":false},"black":false,"black_t0":0}]}})";

TEST(SavedJson, AcceptedForms) {
  // Most checks need only acceptance, but two rows are looked up by position below, so a row added
  // before them shifts the indices 11 and 14.
  const Case cases[] = {
      {"gradient of two", kLookDoc, R"({"Gradient":[[0,0,0],[255,255,255]]})"},
      {"camera text", kLookDoc, R"({"Camera":"id|Label"})"},
      {"quality object form", R"({"settings":{"quality":$}})", R"({"Hd1080":null})"},
      {"unsigned max", R"({"settings":{"bitrate_kbps":$}})", "4294967295"},
      {"float from integer", R"({"state":{"ticker":{"text":"","speed":$,"show":[false,0],"place":[true,true],"color":[0,0,0]}}})", "5"},
      {"settings as array", R"({"settings":$})", R"(["Name",[],"Hd1080"])"},
      {"library object", R"({"library":$})", R"({"songs":[]})"},
      {"song array form", R"({"library":{"songs":[$]}})", R"(["t","a","l","Lyrics"])"},
      {"media kind object", R"({"library":{"media":[{"path":"p","kind":$}]}})", R"({"Audio":null})"},
      {"unknown keys everywhere", R"({"x":[1,{"y":null}],"settings":{"zzz":1,"church_name":"a"},"library":{"q":$}})", "[]"},
      {"white space around", " \t\r\n$\n\t ", "{}"},
      {"escapes and pairs", R"({"settings":{"church_name":$}})", R"("\u00e9\ud83d\ude4f\/\b\f\n\r\t")"},
      {"ad text as array", R"({"state":{"brk":{"message":"","sub":"","countdown_min":0,"ad_seconds":1,"ads":[$],"place":[true,true],"music":true,"mute_mic":true,"pause_recording":true,"show":[false,0]}}})", R"({"Text":["t","b",[1,2,3]]})"},
      {"cam adjust array", R"({"state":{"cam_adjust":{"c":$}}})", "[2,0,0]"},
      {"later camera wins", R"({"state":{"cam_adjust":{"c":{"zoom":2,"x":0,"y":0},"c":$}}})", R"({"zoom":3,"x":0,"y":0})"},
      {"version max", R"({"state":{"version":$}})", "18446744073709551615"},
      {"minus zero integer", R"({"settings":{"verses_per_slide":$}})", "-0"},
  };
  for (const Case& c : cases) {
    const SavedParse p = parse(fill(c));
    EXPECT_TRUE(p.saved) << c.name << ": " << p.error;
  }
  const SavedParse p = parse(fill(cases[14]));
  ASSERT_TRUE(p.saved);
  // Repeated names in the camera map are allowed and the last one wins, here zoom 3 over zoom 2.
  // Repeated keys in a record are refused instead.
  EXPECT_EQ(p.saved->state.cam_adjust.at("c").zoom, 3.0f);
  const SavedParse q = parse(fill(cases[11]));
  ASSERT_TRUE(q.saved);
  EXPECT_EQ(q.saved->settings.church_name, "\xC3\xA9\xF0\x9F\x99\x8F/\b\f\n\r\t");
}

TEST(SavedJson, RefusedForms) {
  // Several rows sit one step past an accepted value: 4294967296 for the bitrate, 256 for a colour
  // channel or pip corner. Integer fields go by how the number is written, so 4000.0 and 4e3 fail
  // though their values are whole, while float fields do accept a plain 5.
  const Case cases[] = {
      {"empty text", "$", ""},
      {"byte-order mark", "$", "\xEF\xBB\xBF{}"},
      {"text after the value", "{}$", "x"},
      {"second value", "{}$", "{}"},
      {"top-level scalar", "$", "1"},
      {"gradient of one", kLookDoc, R"({"Gradient":[[0,0,0]]})"},
      {"gradient of three", kLookDoc, R"({"Gradient":[[0,0,0],[1,1,1],[2,2,2]]})"},
      {"colour channel 256", kLookDoc, R"({"Color":[0,0,256]})"},
      {"colour channel float", kLookDoc, R"({"Color":[255,255,255.0]})"},
      {"colour of two", kLookDoc, R"({"Color":[255,255]})"},
      {"background bare name", kLookDoc, R"("Color")"},
      {"background two keys", kLookDoc, R"({"Image":"a","Video":"b"})"},
      {"background lower case", kLookDoc, R"({"image":"a"})"},
      {"quality lower case", R"({"settings":{"quality":$}})", R"("hd1080")"},
      {"quality object with value", R"({"settings":{"quality":$}})", R"({"Hd1080":0})"},
      {"quality object two keys", R"({"settings":{"quality":$}})", R"({"Hd1080":null,"Hd720":null})"},
      {"bitrate float", R"({"settings":{"bitrate_kbps":$}})", "4000.0"},
      {"bitrate negative", R"({"settings":{"bitrate_kbps":$}})", "-1"},
      {"bitrate too large", R"({"settings":{"bitrate_kbps":$}})", "4294967296"},
      {"bitrate exponent", R"({"settings":{"bitrate_kbps":$}})", "4e3"},
      {"bool as number", R"({"settings":{"record_with_live":$}})", "1"},
      {"text as number", R"({"settings":{"church_name":$}})", "1"},
      {"float as text", R"({"state":{"caption":{"lines":[],"show":[false,0],"place":[true,true],"last_t":0,"auto_clear":$,"large":false}}})", R"("8")"},
      {"destination without enabled", R"({"settings":{"destinations":[$]}})", R"({"service":"a","name":"b","server":"c","key":"d"})"},
      {"destination array of four", R"({"settings":{"destinations":[$]}})", R"(["a","b","c","d"])"},
      {"settings array too long", R"({"settings":$})", R"(["",[],"Hd720",1,"","","","","",true,true,1,1,"",0])"},
      {"song without author", R"({"library":{"songs":[$]}})", R"({"title":"t","lyrics":"l","kind":"Lyrics"})"},
      {"media kind lower case", R"({"library":{"media":[{"path":"p","kind":$}]}})", R"("audio")"},
      {"repeated key", R"({"settings":{"church_name":"a",$}})", R"("church_name":"b")"},
      {"repeated top key", R"({"library":{},$})", R"("library":{})"},
      {"repeated unknown key", R"({"settings":{"zz":1,$}})", R"("zz":2)"},
      {"outputs of one", R"({"state":{"outputs":$}})", R"([])"},
      {"canvas of three", R"({"state":{"canvas":$}})", "[1,2,3]"},
      {"canvas negative", R"({"state":{"canvas":$}})", "[-1,720]"},
      {"canvas fraction", R"({"state":{"canvas":$}})", "[1280.5,720]"},
      {"cam adjust as array", R"({"state":{"cam_adjust":$}})", "[]"},
      {"cam adjust without y", R"({"state":{"cam_adjust":{"c":$}}})", R"({"zoom":1,"x":0})"},
      {"cam adjust repeated key", R"({"state":{"cam_adjust":{"c":$}}})", R"({"zoom":1,"x":0,"y":0,"y":1})"},
      {"live state too long", R"({"state":$})", "[[],true,null,null,null,null,null,null,false,[1,1],1,{},0]"},
      {"lower third without accent", R"({"state":{"lower_third":$}})", R"({"name":"","title":"","style":"Classic","anim":"Slide","show":[false,0],"place":[true,true]})"},
      {"anim lower case", R"({"state":{"title":{"text":"","sub":"","centered":false,"anim":$,"show":[false,0],"place":[true,true]}}})", R"("rise")"},
      {"t0 null", R"({"state":{"title":{"text":"","sub":"","centered":false,"anim":"Rise","show":{"visible":false,"t0":$},"place":[true,true]}}})", "null"},
      {"showable of one", R"({"state":{"title":{"text":"","sub":"","centered":false,"anim":"Rise","show":$,"place":[true,true]}}})", "[false]"},
      {"logo array without image", R"({"state":{"logo":$}})", R"(["x",{"visible":false,"t0":0},[true,true],true])"},
      {"break without music", R"({"state":{"brk":$}})", R"({"message":"","sub":"","countdown_min":0,"ad_seconds":1,"ads":[],"place":[true,true],"mute_mic":true,"pause_recording":true,"show":[false,0]})"},
      {"ad bare name", R"({"state":{"brk":{"message":"","sub":"","countdown_min":0,"ad_seconds":1,"ads":[$],"place":[true,true],"music":true,"mute_mic":true,"pause_recording":true,"show":[false,0]}}})", R"("Image")"},
      {"ad lower case", R"({"state":{"brk":{"message":"","sub":"","countdown_min":0,"ad_seconds":1,"ads":[$],"place":[true,true],"music":true,"mute_mic":true,"pause_recording":true,"show":[false,0]}}})", R"({"image":"p"})"},
      {"text ad without color", R"({"state":{"brk":{"message":"","sub":"","countdown_min":0,"ad_seconds":1,"ads":[$],"place":[true,true],"music":true,"mute_mic":true,"pause_recording":true,"show":[false,0]}}})", R"({"Text":{"title":"t","body":"b"}})"},
      {"pip corner 256", kLookDoc, R"({"Image":"x"},"pip_corner":256)"},
      {"pip corner fraction", kLookDoc, R"({"Image":"x"},"pip_corner":1.5)"},
      {"look without slow zoom", R"({"state":{"outputs":[{"background":{"Image":"x"},"bg_t0":0,"slide_t0":0,"transition":"Cut","look":$,"black":false,"black_t0":0},{"background":{"Image":"x"},"bg_t0":0,"slide_t0":0,"transition":"Cut","look":$,"black":false,"black_t0":0}]}})", R"({"font":"Sans","color":[1,2,3],"size":1,"shadow":true,"outline":false,"boxed":false,"uppercase_lyrics":false,"layout":"Cover","dim":0.5,"vignette":true})"},
      {"output without look", R"({"state":{"outputs":[$,$]}})", R"({"background":{"Image":"x"},"bg_t0":0,"slide_t0":0,"transition":"Cut","black":false,"black_t0":0})"},
      {"slide without label", kLookDoc, R"({"Image":"x"},"slide":{"kind":"Title","text":"","caption":""})"},
      {"slide kind other case", kLookDoc, R"({"Image":"x"},"slide":{"kind":"title","text":"","caption":"","label":""})"},
      {"slide kind unknown", kLookDoc, R"({"Image":"x"},"slide":{"kind":"Song","text":"","caption":"","label":""})"},
      {"media bare name", kLookDoc, R"({"Image":"x"},"slide":{"kind":"Media","text":"","caption":"","label":"","media":"Image"})"},
      {"video without looping", kLookDoc, R"({"Image":"x"},"slide":{"kind":"Media","text":"","caption":"","label":"","media":{"Video":{"path":"p","sound":true}}})"},
      {"slide array of four", kLookDoc, R"({"Image":"x"},"slide":["Title","","",null])"},
      {"lone high surrogate", R"({"settings":{"church_name":$}})", R"("\ud83d")"},
      {"lone low surrogate", R"({"settings":{"church_name":$}})", R"("\ude4f x")"},
      {"malformed escape", R"({"settings":{"church_name":$}})", R"("\x41")"},
      {"invalid utf-8", R"({"settings":{"church_name":$}})", "\"\xC3\x28\""},
      {"raw control character", R"({"settings":{"church_name":$}})", "\"a\x01\""},
      {"comment", "$", "{/* c */}"},
      {"trailing comma", "$", R"({"settings":{},})"},
      {"number overflow", R"({"state":{"version":$}})", "1e400"},
  };
  // A refusal must give both no value and a message, so a caller always has something to report.
  for (const Case& c : cases) {
    const SavedParse p = parse(fill(c));
    EXPECT_FALSE(p.saved) << c.name;
    EXPECT_FALSE(p.error.empty()) << c.name;
  }
  // An embedded NUL is not a terminator: the text goes on after it.
  EXPECT_FALSE(parse(std::string("{}\0", 3)).saved);
  // The length is passed because a string built from a plain literal would stop at the NUL. Here
  // it is 15 characters of JSON, the NUL and a space, 17 in all.
  EXPECT_FALSE(parse(std::string("{\"settings\":{}}\0 ", 17)).saved);
}

// Input order is free, but output order is fixed, so saving the same values gives the same text
// however the file was arranged before.
TEST(SavedJson, MembersReadInAnyOrderAndWriteInDeclarationOrder) {
  const auto media = parse_record_json<MediaRef>(R"({"Video": {"looping": true, "path": "p", "sound": false}})");
  ASSERT_TRUE(media);
  EXPECT_EQ(*media, MediaRef::video("p", false, true));
  EXPECT_EQ(record_json(*media), "{\n  \"Video\": {\n    \"path\": \"p\",\n    \"sound\": false,\n    \"looping\": true\n  }\n}");
  const auto kind = parse_record_json<Quality>(R"({"Hd1080": null})");
  ASSERT_TRUE(kind);
  // The object form of a plain name is only accepted, not kept: it is written back as the bare
  // string.
  EXPECT_EQ(record_json(*kind), "\"Hd1080\"");
}

TEST(SavedJson, NestingIsRefusedFrom128Levels) {
  // Builds one object around levels - 1 arrays, so nested(127) holds 126 of them. They sit under
  // an unknown key, which shows that the limit also covers values the reader skips.
  auto nested = [](int levels) {
    // The top-level object is the first level.
    return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(parse(nested(127)).saved);
  EXPECT_FALSE(parse(nested(128)).saved);
  // Far beyond the limit, this depth could exhaust the stack of a reader that recursed without
  // counting.
  EXPECT_FALSE(parse(nested(100000)).saved);
}

}  // namespace
}  // namespace vesperine
