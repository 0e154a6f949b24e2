/*
 * Checks that songs, settings and live state survive a save and a load, and that a file which
 * cannot be used is neither lost nor overwritten. The fixture points the known folders into a
 * temporary directory, where tests plant bytes, run a SavedFile against them and then inspect the
 * disk. A new SavedFile over the same folders plays the part of the next program run. A load ends
 * as Nothing, Loaded, SetAside or Unreadable, and after Unreadable the same object refuses to
 * write.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <ctime>
#include <functional>

#include "model/defaults.h"
#include "model/json.h"
#include "model/saved.h"
#include "platform/file_io.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;

// Compared as this text followed directly by the path, so the trailing space matters. The tests
// for Unreadable search for "kept at" to prove that this promise is not made there.
constexpr const char* kSetAsideStart =
    "Vesperine couldn't read its saved songs and settings, so it started fresh. The old file is kept at ";

// GoogleTest builds a new fixture for each test, so no test sees files left by another. The
// constructor only sets paths; the data folder does not exist until a save or put_file makes it.
class SavedFileTest : public ::testing::Test {
 protected:
  SavedFileTest() {
    folders_.roaming_data = tmp_.path() / "roaming";
    folders_.profile = tmp_.path() / "home";
    folders_.videos = tmp_.path() / "videos";
    folders_.temp = tmp_.path();
  }
  // Spelled out without data_dir, so the tests fail if the program starts looking in another
  // folder.
  fs::path dir() const { return tmp_.path() / "roaming" / "Vesperine"; }
  fs::path file() const { return dir() / "vesperine.json"; }
  void put_file(const std::string& bytes) {
    fs::create_directories(dir());
    test::write_file(file(), bytes);
  }
  // Derived from folders_, so the default recording folder lies under the temporary videos path
  // and two calls compare equal.
  Saved defaults() const { return Saved{settings_default(folders_), Library{}, live_state_default()}; }
  // The data folder must exist, because directory_iterator throws on a missing one. Searching
  // backwards from position 0 makes rfind a pure prefix test.
  std::vector<fs::path> set_aside_files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir()))
      if (e.path().filename().string().rfind("vesperine unreadable ", 0) == 0) out.push_back(e.path());
    return out;
  }
  test::TempDir tmp_;
  KnownFolders folders_;
};

TEST(DataDir, FallsBackFromRoamingToProfileToCurrentFolder) {
  KnownFolders f;
  f.roaming_data = "/r";
  f.profile = "/p";
  EXPECT_EQ(data_dir(f), fs::path("/r/Vesperine"));
  f.roaming_data.reset();
  EXPECT_EQ(data_dir(f), fs::path("/p/Vesperine"));
  // With neither folder known the result is relative, so it depends on the working directory.
  f.profile.reset();
  EXPECT_EQ(data_dir(f), fs::path("./Vesperine"));
}

TEST_F(SavedFileTest, DefaultsSaveAsThePrettyTextAndLoadBackEqual) {
  SavedFile saved_file(folders_);
  EXPECT_EQ(saved_file.load_saved().kind, LoadOutcome::Kind::Nothing);
  EXPECT_FALSE(fs::exists(dir()));  // loading creates nothing

  ASSERT_TRUE(saved_file.write_saved(defaults()));
  const std::string golden = test::read_file(std::string(VESPERINE_TEST_DATA_DIR) + "/model/saved_defaults.json");
  std::string expected = golden;
  const std::string golden_dir = "/home/op/Videos/Vesperine recordings";
  std::string record_dir = (folders_.videos.value() / "Vesperine recordings").string();
  // Doubles each backslash. The insert pushes the found one to at + 1, so the search resumes two
  // further on or it would find the same one for ever: in C:\a the hit is at 2 and the next search
  // starts at 4.
  for (std::size_t at = 0; (at = record_dir.find('\\', at)) != std::string::npos; at += 2) record_dir.insert(at, 1, '\\');
  // The golden text must contain golden_dir; otherwise find gives npos and replace throws.
  expected.replace(expected.find(golden_dir), golden_dir.size(), record_dir);  // backslashes escaped, as in JSON text
  EXPECT_EQ(test::read_file(file()), expected);
  EXPECT_FALSE(fs::exists(dir() / "vesperine.json.tmp"));
  EXPECT_TRUE(file_is_private(file()));  // it holds stream keys

  SavedFile next_run(folders_);
  const LoadOutcome out = next_run.load_saved();
  ASSERT_EQ(out.kind, LoadOutcome::Kind::Loaded);
  EXPECT_EQ(*out.saved, defaults());
  EXPECT_TRUE(out.message.empty());
}

// Fields are given values unlike their resting ones, so a reset that is skipped, or one that goes
// too far, shows up in the final comparison.
TEST_F(SavedFileTest, LoadResetsWhatWasPassingOnAir) {
  Saved s = defaults();
  s.library = sample_library();
  s.settings.destinations.push_back(Destination{"youtube", "Main", "rtmp://x/live", "secret", true});
  LiveState& st = s.state;
  st.is_live = true;
  st.mirror = false;
  st.canvas = {1920, 1080};
  st.version = 77;
  st.cam_adjust["cam|Front"] = CamAdjust{2.0f, 0.5f, -0.5f};
  st.lower_third.show = {true, 12.0};
  st.logo.show = {true, 13.0};
  st.brk.show = {true, 14.0};
  st.brk.ends_at = 300.0;
  st.caption.lines = {"typed"};
  st.caption.show = {true, 15.0};
  st.caption.last_t = 15.0;
  for (OutputLive& o : st.outputs) {
    o.background = Background::camera("cam|Front");
    o.prev_background = Background::color({1, 2, 3});
    o.slide = Slide{SlideKind::Lyrics, "now", "c", std::nullopt, "V2"};
    o.prev_slide = Slide{SlideKind::Lyrics, "before", "c", std::nullopt, "V1"};
    o.pip = Background::video("/v.mp4");
    o.pip_layout = PipLayout::Side;
    o.pip_size = 0.26f;
    o.pip_corner = 3;
    o.look.font = Font::SansBold;
    o.transition = Transition::Push;
    o.black = o.clean = true;
    // Any value other than -10.0 would do; it makes the reset of each start time visible.
    o.bg_t0 = o.slide_t0 = o.black_t0 = o.pip_t0 = o.clean_t0 = 99.0;
  }
  SavedFile saved_file(folders_);
  ASSERT_TRUE(saved_file.write_saved(s));
  const LoadOutcome out = SavedFile(folders_).load_saved();
  ASSERT_EQ(out.kind, LoadOutcome::Kind::Loaded);

  // Starts from what was saved and applies only the expected resets. Whatever is not touched
  // below, such as version 77, the canvas, the current slide and the picture settings, must come
  // back unchanged.
  Saved want = s;
  LiveState& w = want.state;
  w.is_live = false;
  w.lower_third.show = w.logo.show = w.brk.show = w.caption.show = Showable{false, -10.0};
  w.brk.ends_at.reset();
  w.caption.lines.clear();
  for (OutputLive& o : w.outputs) {
    o.prev_background.reset();
    o.prev_slide.reset();
    o.black = o.clean = false;
    // The start time for pip goes back although pip itself stays.
    o.bg_t0 = o.slide_t0 = o.black_t0 = o.pip_t0 = o.clean_t0 = -10.0;
  }
  EXPECT_EQ(*out.saved, want);
  EXPECT_EQ(out.saved->state.caption.last_t, 15.0);  // only the listed parts reset
}

// Each entry makes one edit to a good saved file; every result must be set aside.
struct Breakage {
  const char* name;
  // Changes a copy of the good text in place.
  std::function<void(std::string&)> edit;
};

// Fails when the text to replace is absent, so a change in the saved format cannot turn a case
// into an edit that does nothing. The ASSERT leaves only this helper; the calling test runs on.
void replace_first(std::string& s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

TEST_F(SavedFileTest, EveryOneEditBrokenFileIsSetAsideAndTheRunStartsFresh) {
  const std::string good = *serialize_saved(defaults());
  const Breakage table[] = {
      {"empty", [](std::string& s) { s.clear(); }},
      {"byte-order mark", [](std::string& s) { s.insert(0, "\xEF\xBB\xBF"); }},
      {"truncated", [](std::string& s) { s.resize(s.size() / 2); }},
      {"last brace dropped", [](std::string& s) { s.pop_back(); }},
      {"text after the value", [](std::string& s) { s += "\nx"; }},
      {"second value", [](std::string& s) { s += "{}"; }},
      {"enum in lower case", [](std::string& s) { replace_first(s, "\"Hd720\"", "\"hd720\""); }},
      {"integer as float", [](std::string& s) { replace_first(s, "4000", "4000.0"); }},
      {"unknown variant", [](std::string& s) { replace_first(s, "\"Fade\"", "\"Dissolve\""); }},
      {"bool as number", [](std::string& s) { replace_first(s, "\"slow_zoom\": true", "\"slow_zoom\": 1"); }},
      {"required key renamed", [](std::string& s) { replace_first(s, "\"accent\"", "\"Accent\""); }},
      {"colour out of range", [](std::string& s) { replace_first(s, "255,", "256,"); }},
      {"negative counter", [](std::string& s) { replace_first(s, "\"version\": 1", "\"version\": -1"); }},
      {"repeated key", [](std::string& s) { replace_first(s, "\"mirror\": true,", "\"mirror\": true, \"mirror\": true,"); }},
      {"canvas of one", [](std::string& s) { replace_first(s, "1280,", ""); }},
      {"missing comma", [](std::string& s) { replace_first(s, "\"is_live\": false,", "\"is_live\": false"); }},
      {"t0 null", [](std::string& s) { replace_first(s, "\"t0\": -10.0", "\"t0\": null"); }},
      {"invalid UTF-8", [](std::string& s) { replace_first(s, "\xE2\x80\xA2", "\xFF\x80\xA2"); }},
      {"lone surrogate", [](std::string& s) { replace_first(s, "Grace", "\\ud800"); }},
      {"NUL byte", [](std::string& s) { s.insert(s.size() - 1, std::string(1, '\0')); }},
      {"binary", [](std::string& s) {
         s.clear();
         // Gives the same bytes on each run: 7, 158, 53 and so on. Because 151 is odd, 256 steps
         // visit each byte value once, so 512 steps hold each one twice, NUL included.
         for (int i = 0; i < 512; ++i) s.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
       }},
      {"nested too deeply", [](std::string& s) { replace_first(s, "\"cam_adjust\": {}", "\"x\": " + std::string(200, '[') + std::string(200, ']')); }},
  };
  for (const Breakage& b : table) {
    SCOPED_TRACE(b.name);
    std::string bytes = good;
    b.edit(bytes);
    // Removes the previous case's set-aside copy, without which the count of one below would fail.
    // It must come before put_file, which makes the folder again.
    fs::remove_all(dir());
    put_file(bytes);

    SavedFile saved_file(folders_);
    const LoadOutcome out = saved_file.load_saved();
    ASSERT_EQ(out.kind, LoadOutcome::Kind::SetAside);
    EXPECT_EQ(out.message, kSetAsideStart + out.path.string());
    EXPECT_FALSE(out.saved);
    EXPECT_FALSE(fs::exists(file()));
    const auto aside = set_aside_files();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0], out.path);
    EXPECT_EQ(test::read_file(out.path), bytes);  // the original is kept as it was
    EXPECT_TRUE(file_is_private(out.path));

    // The run saves normally afterwards, and the set-aside copy stays.
    EXPECT_TRUE(saved_file.write_saved(defaults()));
    EXPECT_EQ(SavedFile(folders_).load_saved().kind, LoadOutcome::Kind::Loaded);
    EXPECT_EQ(test::read_file(out.path), bytes);
  }
}

// Works on strings alone and uses the sample library, so cuts also fall inside songs. The last cut
// drops a single byte, so the text must not end in optional white space such as a line feed.
TEST(SavedParseSweep, EveryTruncationOfAGoodFileIsRefused) {
  KnownFolders f;
  const Settings base = settings_default(f);
  Saved s{base, sample_library(), live_state_default()};
  const std::string good = *serialize_saved(s);
  // Without this check a parser that refused everything would pass the loop.
  ASSERT_TRUE(parse_saved(good, base).saved);
  for (std::size_t n = 0; n < good.size(); ++n)
    ASSERT_FALSE(parse_saved(std::string_view(good).substr(0, n), base).saved) << n;
}

TEST_F(SavedFileTest, AFileThatCannotBeReadIsNeverOverwrittenThatRun) {
  // A settings "file" that exists but cannot be read as one.
  fs::create_directories(file());
  // Content inside the folder lets the test prove that neither the load nor the writes removed or
  // replaced it.
  test::write_file(file() / "inside", "precious");
  SavedFile saved_file(folders_);
  const LoadOutcome out = saved_file.load_saved();
  ASSERT_EQ(out.kind, LoadOutcome::Kind::Unreadable);
  EXPECT_EQ(out.path, file());
  EXPECT_NE(out.message.find(file().string()), std::string::npos);
  EXPECT_EQ(out.message.find("kept at"), std::string::npos);
  EXPECT_TRUE(saved_file.writes_blocked());
  EXPECT_FALSE(saved_file.write_saved(defaults()));
  // The second try shows that a refused write does not lift the block.
  EXPECT_FALSE(saved_file.write_saved(defaults()));
  EXPECT_EQ(test::read_file(file() / "inside"), "precious");
  EXPECT_TRUE(set_aside_files().empty());
  EXPECT_FALSE(fs::exists(dir() / "vesperine.json.tmp"));
}

#ifndef _WIN32
// Linux only: on Windows a pipe cannot stand under a file name in a folder.
TEST_F(SavedFileTest, APipeUnderTheFileNameDoesNotHangTheStart) {
  fs::create_directories(dir());
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the load.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  SavedFile saved_file(folders_);
  EXPECT_EQ(saved_file.load_saved().kind, LoadOutcome::Kind::Unreadable);
  EXPECT_FALSE(saved_file.write_saved(defaults()));
  EXPECT_TRUE(fs::is_fifo(file()));
}
#endif

TEST_F(SavedFileTest, NoClaimOfAKeptFileWhenNeitherMoveNorCopyWorks) {
  put_file("{ not json");
  // Occupy every set-aside name of the next seconds with a folder that is not
  // empty, so that both the rename and the copy fail.
  const std::time_t now = std::time(nullptr);
  // Set-aside names carry the time to the second. The range covers 32 names, from one second ago
  // to 30 ahead, so the load must run within that time to meet an occupied one.
  for (std::time_t t = now - 1; t <= now + 30; ++t) {
    const fs::path p = dir() / ("vesperine unreadable " + local_time_text("%Y-%m-%d %H-%M-%S", t) + ".json");
    fs::create_directories(p);
    test::write_file(p / "x", "x");
  }
  SavedFile saved_file(folders_);
  const LoadOutcome out = saved_file.load_saved();
  // A file that could be read but not moved away ends as Unreadable, which blocks writes and so
  // protects the only copy.
  ASSERT_EQ(out.kind, LoadOutcome::Kind::Unreadable);
  EXPECT_EQ(out.message.find("kept at"), std::string::npos);
  EXPECT_NE(out.message.find("not be set aside"), std::string::npos);
  EXPECT_FALSE(saved_file.write_saved(defaults()));
  EXPECT_EQ(test::read_file(file()), "{ not json");
}

TEST_F(SavedFileTest, ASaveThatCannotWriteReportsFailureAndKeepsTheOldFile) {
  // The data folder cannot be created: a plain file stands where a folder must go.
  test::write_file(tmp_.path() / "roaming", "not a folder");
  EXPECT_FALSE(SavedFile(folders_).write_saved(defaults()));

  // The temporary file cannot be made: the old settings file stays whole.
  fs::remove(tmp_.path() / "roaming");
  SavedFile saved_file(folders_);
  ASSERT_TRUE(saved_file.write_saved(defaults()));
  const std::string before = test::read_file(file());
  // A folder with something in it under the temporary name cannot be opened as a file or simply
  // replaced.
  fs::create_directories(dir() / "vesperine.json.tmp" / "x");
  Saved changed = defaults();
  changed.settings.church_name = "Changed";
  EXPECT_FALSE(saved_file.write_saved(changed));
  EXPECT_EQ(test::read_file(file()), before);
  fs::remove_all(dir() / "vesperine.json.tmp");
  // A stale temporary file readable by others is replaced, not reused.
  test::write_file(dir() / "vesperine.json.tmp", "stale");
  // Permissions belong to the file and follow it through a rename, so writing into this one would
  // leave the stream keys readable by others.
  fs::permissions(dir() / "vesperine.json.tmp", fs::perms::all);
  EXPECT_TRUE(saved_file.write_saved(changed));
  EXPECT_TRUE(file_is_private(file()));
  EXPECT_EQ(SavedFile(folders_).load_saved().saved->settings.church_name, "Changed");
}

TEST_F(SavedFileTest, AnOnlySettingsFileKeepsItsNameAndTakesTheRestFromDefaults) {
  // Library and state are absent and one key is unknown; neither makes the file unusable.
  put_file(R"({"settings": {"church_name": "St Anne"}, "unknown": [1, 2]})");
  const LoadOutcome out = SavedFile(folders_).load_saved();
  ASSERT_EQ(out.kind, LoadOutcome::Kind::Loaded);
  Saved want = defaults();
  want.settings.church_name = "St Anne";
  EXPECT_EQ(*out.saved, want);
  EXPECT_EQ(out.saved->settings.record_dir, (folders_.videos.value() / "Vesperine recordings").string());
}

}  // namespace
}  // namespace vesperine
