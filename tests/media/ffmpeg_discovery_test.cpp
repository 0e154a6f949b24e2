#include "media/ffmpeg_discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;

// The version is the text before the first newline, less a carriage return, so a leading newline
// gives an empty string.
TEST(FfmpegOutput, VersionLine) {
  EXPECT_EQ(ffmpeg_version_line("ffmpeg version 5.1\r\nbuilt with gcc\n"), "ffmpeg version 5.1");
  EXPECT_EQ(ffmpeg_version_line("\nsecond"), "");
  EXPECT_EQ(ffmpeg_version_line("no newline"), "no newline");
  EXPECT_EQ(ffmpeg_version_line(""), "");
}

TEST(FfmpegOutput, EncodersFromTheSecondColumnInFixedOrder) {
  const char* out =
      "Encoders:\n"
      " V..... = Video\n"
      " ------\n"
      " V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)\r\n"
      " V....D libx264              libx264 H.264 / AVC (codec h264)\n"
      " V....D other                mentions h264_nvenc only in its description\n"
      " A....D aac                  AAC (Advanced Audio Coding)\n";
  // The output names h264_vaapi first, yet libx264 leads the result: the order is the function's
  // own. h264_nvenc is left out because it stands in a description, not in the name column.
  EXPECT_EQ(listed_h264_encoders(out), (std::vector<std::string>{"libx264", "h264_vaapi"}));
  EXPECT_TRUE(listed_h264_encoders("").empty());
}

TEST(FfmpegOutput, DeviceNamesAndCaptureScore) {
  const char* out =
      "Devices:\n"
      " D. = Demuxing supported\n"
      " .E = Muxing supported\n"
      " --\n"
      " DE alsa            ALSA audio output\n"
      "  E sdl,sdl2        SDL2 output device\n"
      " D  video4linux2,v4l2 Video4Linux2 output device\n"
      " D  x11grab         X11 screen capture, using XCB\r\n"
      " D  dshow           DirectShow\n";
  const auto names = ffmpeg_device_names(out);
  // A line counts when its flags have D, so sdl, which can only mux, is dropped. The legend line "
  // D. =" passes too and leaves "=" as a name, which adds to neither count below.
  EXPECT_EQ(names, (std::vector<std::string>{"=", "alsa", "video4linux2", "v4l2", "x11grab", "dshow"}));
  // x11grab gives one and v4l2 the other; its alias video4linux2 adds nothing, so one device is
  // not counted twice.
  EXPECT_EQ(capture_format_count_linux(names), 2u);
  EXPECT_EQ(capture_format_count_windows(names), 1u);
  EXPECT_EQ(capture_format_count_windows({"dshow", "gdigrab"}), 2u);
  EXPECT_EQ(capture_format_count_linux({"v4l2"}), 1u);
  EXPECT_EQ(ffmpeg_device_names(" D  a,,b  x\n"), (std::vector<std::string>{"a", "", "b"}));

  FfmpegInfo info;
  info.encoders = {"libx264"};
  info.stats_period = true;
  // libx264 is worth 2, -stats_period 1 and a capture format 4, so one format outweighs both
  // others together. Two formats with both extras make 8 + 2 + 1 = 11.
  EXPECT_EQ(ffmpeg_score(0, info), 3u);
  EXPECT_EQ(ffmpeg_score(2, FfmpegInfo{}), 8u);
  EXPECT_EQ(ffmpeg_score(2, info), 11u);
}

TEST(FfmpegCandidates, WindowsList) {
  CandidatePlaces places;
  places.program_dir = "C:\\Apps\\Vesperine";
  places.roaming_data = "C:\\Users\\a\\AppData\\Roaming";
  places.path_env = "C:\\bin;\"C:\\Program Files\\x\"";
  places.local_app_data = "C:\\Users\\a\\AppData\\Local";
  // Order matters because the search gives ties to the earlier path: the program's own folders,
  // roaming data, PATH with its quotes removed, then the usual install folders. Joining adds a
  // backslash and leaves slashes already there alone.
  EXPECT_EQ(ffmpeg_candidates_windows(places),
            (std::vector<std::string>{
                "C:\\Apps\\Vesperine\\ffmpeg.exe",
                "C:\\Apps\\Vesperine\\ffmpeg\\ffmpeg.exe",
                "C:\\Apps\\Vesperine\\../Resources\\ffmpeg.exe",
                "C:\\Users\\a\\AppData\\Roaming\\Vesperine\\ffmpeg\\ffmpeg.exe",
                "C:\\bin\\ffmpeg.exe",
                "C:\\Program Files\\x\\ffmpeg.exe",
                "/opt/homebrew/bin\\ffmpeg.exe",
                "/usr/local/bin\\ffmpeg.exe",
                "/usr/bin\\ffmpeg.exe",
                "/snap/bin\\ffmpeg.exe",
                "C:\\ffmpeg\\bin\\ffmpeg.exe",
                "C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe",
                "C:\\Users\\a\\AppData\\Local\\Microsoft\\WinGet\\Links\\ffmpeg.exe",
            }));
  // The six fixed folders remain; an empty place adds no path.
  EXPECT_EQ(ffmpeg_candidates_windows({}).size(), 6u);
}

TEST(FfmpegCandidates, LinuxList) {
  CandidatePlaces places;
  places.program_dir = "/opt/vesperine";
  places.roaming_data = "/home/a/.config";
  // The empty entry between the two colons is skipped, not read as the current folder.
  places.path_env = "/home/a/bin::/usr/bin";
  places.local_app_data = "/ignored";
  // /usr/bin/ffmpeg is listed twice, from PATH and from the fixed folders. The list keeps both; it
  // is the search that probes a file once.
  EXPECT_EQ(ffmpeg_candidates_linux(places),
            (std::vector<fs::path>{"/opt/vesperine/ffmpeg", "/opt/vesperine/ffmpeg/ffmpeg",
                                   "/opt/vesperine/../Resources/ffmpeg", "/home/a/.config/Vesperine/ffmpeg/ffmpeg",
                                   "/home/a/bin/ffmpeg", "/usr/bin/ffmpeg", "/opt/homebrew/bin/ffmpeg",
                                   "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg", "/snap/bin/ffmpeg"}));
}

// A search over fake candidates: the probe answers from a table and records calls.
struct FakeProber {
  std::map<fs::path, unsigned> scores;  // missing = probe fails
  std::vector<fs::path> calls;
  // The returned function points back to this object, so the FakeProber must stay in place and
  // outlive it.
  FfmpegProber fn() {
    return [this](const fs::path& p) -> std::optional<FfmpegProbe> {
      calls.push_back(p);
      auto it = scores.find(p);
      if (it == scores.end()) return std::nullopt;
      FfmpegProbe r;
      r.info.path = p;
      r.score = it->second;
      return r;
    };
  }
};

TEST(FindFfmpeg, ConfiguredPathFirstThenBestScore) {
  FakeProber f;
  f.scores = {{"/conf/ffmpeg", 0}, {"/a", 3}, {"/b", 8}, {"/c", 8}};
  // Blanks around the configured path are trimmed, even the wide space U+3000; untrimmed, it would
  // not match the table.
  auto found = find_ffmpeg_among(" \t/conf/ffmpeg\u3000", {"/a", "/b"}, f.fn());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, "/conf/ffmpeg") << "a working configured program wins whatever its score";
  EXPECT_EQ(f.calls.size(), 1u);

  f.calls.clear();
  // When the configured path fails, the whole list is probed, since the best score is known only
  // at its end: /x fails, /a has 3, /b and /c have 8.
  found = find_ffmpeg_among("/broken", {"/x", "/a", "/b", "/c"}, f.fn());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, "/b") << "higher score wins; ties go to the earlier";
  EXPECT_EQ(f.calls, (std::vector<fs::path>{"/broken", "/x", "/a", "/b", "/c"}));

  f.calls.clear();
  EXPECT_FALSE(find_ffmpeg_among("   ", {"/x"}, f.fn()));
  EXPECT_EQ(f.calls, (std::vector<fs::path>{"/x"})) << "a blank configured path is not probed";
}

TEST(FindFfmpeg, SameFileProbedOnce) {
  test::TempDir dir;
  test::write_file(dir.path() / "real", "");
#ifdef _WIN32
  // Wine makes no symbolic links; a relative piece names the same file too.
  fs::create_directory(dir.path() / "sub");
  const fs::path other = dir.path() / "sub" / ".." / "real";
#else
  fs::create_symlink(dir.path() / "real", dir.path() / "link");
  const fs::path other = dir.path() / "link";
#endif
  FakeProber f;
  find_ffmpeg_among("", {other, dir.path() / "real", "/missing", "/missing"}, f.fn());
  // The first spelling is the one probed. The empty table makes each probe fail, so the search
  // runs to the end of the list and shows what it skipped.
  EXPECT_EQ(f.calls, (std::vector<fs::path>{other, "/missing"}));
}

// Real probes of a small program that stands in for FFmpeg builds (its script:
// tests/helpers/stand_in.cpp).
fs::path stand_in(const fs::path& dir, const std::string& name, const std::string& script) {
  return test::stand_in_program(dir, name, script);
}

TEST(ProbeFfmpeg, ReadsEveryRun) {
  test::TempDir dir;
  // One capture format for either system's count.
  auto p = stand_in(dir.path(), "ffmpeg",
                    "when -stats_period exit 0\n"
                    "when -version out ffmpeg version 9\\r\\nmore\\n\n"
                    "when -encoders out  V..... libx264 x\\n V..... h264_qsv q\\n\n"
                    "when -devices out  D  x11grab X\\n D  dshow D\\n\n");
  // Each "when" line answers the run that has that argument. The doubled backslashes leave \r and
  // \n for the script to turn into bytes.
  auto r = probe_ffmpeg(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->info.path, p);
  EXPECT_EQ(r->info.version, "ffmpeg version 9");
  EXPECT_EQ(r->info.encoders, (std::vector<std::string>{"libx264", "h264_qsv"}));
  EXPECT_TRUE(r->info.stats_period);
  EXPECT_EQ(r->score, 4u + 2u + 1u);
}

TEST(ProbeFfmpeg, FailsOnBadVersionMissingFileOrFolder) {
  test::TempDir dir;
  EXPECT_FALSE(probe_ffmpeg(stand_in(dir.path(), "bad", "out ffmpeg version 1\\n\nexit 1\n")));
  EXPECT_FALSE(probe_ffmpeg(dir.path() / "none"));
  EXPECT_FALSE(probe_ffmpeg(dir.path()));
  // A failing -stats_period run clears a flag but does not fail the probe. The other runs print
  // just "v", which passes as a version and names no encoder or device.
  auto old = stand_in(dir.path(), "old", "when -stats_period exit 1\nout v\\n\n");
  auto r = probe_ffmpeg(old);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->info.stats_period);
  EXPECT_TRUE(r->info.encoders.empty());
  EXPECT_EQ(r->score, 0u);
}

TEST(ProbeFfmpeg, AHangingProgramIsKilledAtTheTimeOut) {
  test::TempDir dir;
  auto p = stand_in(dir.path(), "ffmpeg", "sleep 30000\n");
  const auto t0 = std::chrono::steady_clock::now();
  // The limit is in milliseconds. The 20 s bound leaves room for a slow machine and still lies
  // below the 30 s sleep.
  EXPECT_FALSE(probe_ffmpeg(p, 300));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "not left to run its 30 s";
}

TEST(ProbeFfmpeg, TheRealFfmpeg) {
  // With a time-out that a loaded machine's FFmpeg start-up cannot reach: what
  // is checked is what it can do.
  const auto probe = [](const std::filesystem::path& p) { return probe_ffmpeg(p, 60000); };
#ifdef _WIN32
  // The lane's ffmpeg.exe, configured as an operator would: a 2018 build with
  // DirectShow but without -stats_period.
  auto found = find_ffmpeg_among(test::ffmpeg_program().string(), {}, probe);
  ASSERT_TRUE(found) << "scripts/setup fetches " << test::ffmpeg_program();
  EXPECT_FALSE(found->stats_period);
  const auto scored = probe_ffmpeg(found->path, 60000);
  ASSERT_TRUE(scored);
  // gdigrab is among its formats but not its devices.
  EXPECT_EQ(scored->score, 4u + 2u) << "dshow and libx264";
#else
  // Found as find_ffmpeg finds it.
  auto found = find_ffmpeg_among("", ffmpeg_candidates(system_candidate_places()), probe);
  ASSERT_TRUE(found) << "ffmpeg is part of the test machine";
  EXPECT_TRUE(found->stats_period);
#endif
  EXPECT_TRUE(found->version.starts_with("ffmpeg version")) << found->version;
  EXPECT_NE(std::find(found->encoders.begin(), found->encoders.end(), "libx264"), found->encoders.end());
}

TEST(EncoderNames, LabelsAndChoices) {
  EXPECT_EQ(encoder_label("libx264"), "Software (works on every computer)");
  EXPECT_EQ(encoder_label("h264_qsv"), "Intel Quick Sync");
  EXPECT_EQ(encoder_label("h264_amf"), "AMD graphics card");
  EXPECT_EQ(encoder_label("h264_nvenc"), "NVIDIA graphics card");
  EXPECT_EQ(encoder_label("h264_vaapi"), "Linux hardware (VA-API)");
  EXPECT_EQ(encoder_label("h264_videotoolbox"), "Apple hardware (Mac, light on the computer)");
  EXPECT_EQ(encoder_label("LIBX264"), "Other");
  EXPECT_TRUE(encoder_choices({}, "libx264").empty());
  // h264_vaapi has a label but gives no choice here, even as the current encoder.
  EXPECT_TRUE(encoder_choices({"h264_vaapi"}, "h264_vaapi").empty());
  // Three encoders give two choices: h264_vaapi is left out and the others keep their order.
  auto c = encoder_choices({"libx264", "h264_vaapi", "h264_nvenc"}, "h264_nvenc");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].name, "libx264");
  EXPECT_FALSE(c[0].selected);
  EXPECT_EQ(c[1].label, "NVIDIA graphics card");
  EXPECT_TRUE(c[1].selected);
}

}  // namespace
}  // namespace vesperine
