/*
 * Tests the players that turn a media key into a running FFmpeg process and keep its latest frame.
 * The first tests check sizes, command lines and error texts without a player. The others call
 * sync_media with the set of wanted keys, which starts, keeps or stops players, and then poll
 * frames, process ids and messages with eventually, because the work goes on in the background.
 * RecordingSound notes the sound calls, and lavfi_captures replaces real cameras and screens with
 * test pictures, so attempts can be counted and made to fail.
 */
#include "media/player_registry.h"


#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio_engine.h"
#include "media/capture_errors.h"
#include "model/source_key.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// ---- Pure parts ----

TEST(PlayerRegistryText, SizesFilterAndCommandLine) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // Screens and windows get at least 1920 x 1080 even when the output is smaller; cameras and
  // videos take the size asked for.
  EXPECT_EQ(player_size("c:screen:desktop", 1280, 720), (Size{1920, 1080}));
  EXPECT_EQ(player_size("c:window:Notes|Notes", 2560, 1080), (Size{2560, 1080}));
  EXPECT_EQ(player_size("c:Cam", 1280, 720), (Size{1280, 720}));
  EXPECT_EQ(player_size("v:00:/a", 1280, 720), (Size{1280, 720}));
  // The picture is scaled to fit and padded around its centre, so each frame has the same number
  // of bytes. Raw video has no marks between frames, and the reader can tell them apart by size
  // alone.
  EXPECT_EQ(player_filter(1920, 1080),
            "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,format=rgba");
  // -re holds a file to its natural speed, and -stream_loop -1 comes from the looping flag. -an
  // drops the sound, which is played separately through ClipSoundTracks. The "file:" prefix keeps
  // FFmpeg from reading the path as an option or another protocol.
  EXPECT_EQ(player_command_line("ffmpeg", video_attempt("/m/clip.mp4", true), player_filter(1280, 720), false),
            (Args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-stream_loop", "-1", "-i",
                  "file:/m/clip.mp4", "-an", "-vf",
                  "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,format=rgba",
                  "-r", "30", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}));
  // The last argument adds the nobuffer flag. It has to stand before the input, as FFmpeg applies
  // input options to the input that follows them.
  const Args capture = player_command_line("ff", CaptureAttempt{{"-f", "x"}, std::nullopt}, "F", true);
  EXPECT_EQ(Args(capture.begin(), capture.begin() + 8),
            (Args{"ff", "-hide_banner", "-loglevel", "error", "-nostdin", "-fflags", "nobuffer", "-f"}));
  // The colon decides: "screen:" and "window:" get one attempt, while a plain "window" is taken
  // for a camera name and gets four.
  EXPECT_EQ(capture_attempt_count("screen:desktop"), 1u);
  EXPECT_EQ(capture_attempt_count("window:N"), 1u);
  EXPECT_EQ(capture_attempt_count("screen:"), 1u);
  EXPECT_EQ(capture_attempt_count("window"), 4u);
  EXPECT_EQ(capture_attempt_count("/dev/video0"), 4u);
}

TEST(PlayerRegistryText, GeneralMessagesNeverHideSpecificOnes) {
  PlayerErrors errors;
  // The general text is stored when there is none yet, but it does not replace a specific one. A
  // specific text replaces either kind.
  record_player_error(errors, "c:Cam", kCaptureOpenFailed);
  EXPECT_EQ(errors.texts["c:Cam"], kCaptureOpenFailed);
  record_player_error(errors, "c:Cam", kCameraGone);
  record_player_error(errors, "c:Cam", kCaptureOpenFailed);
  EXPECT_EQ(errors.texts["c:Cam"], kCameraGone);
  record_player_error(errors, "c:Cam", "Something else");
  EXPECT_EQ(errors.texts["c:Cam"], "Something else");
}

TEST(PlayerRegistryText, ErrorReaderDrainsPastBadBytes) {
  SpawnOptions o;
  o.stdout_mode = Stdio::Pipe;
  // The first line holds two bytes that are not valid UTF-8, and the last has no newline. The
  // reader must get past the first and still take in the rest.
  auto writer = spawn_process({test::stand_in_tool().string(), "out",
                               "[dshow @ 0x1] bad \\377\\376 bytes here\\n"
                               "[dshow @ 0x1] Could not run graph\\r\\n"
                               "tail without newline: Device or resource busy"},
                              o);
  ASSERT_TRUE(writer.ok()) << writer.error;
  auto errors = std::make_shared<PlayerErrors>();
  // Reads until the writer closes its end, then returns, so the text can be checked without a
  // wait. Draining before wait() also keeps the writer from blocking on a full pipe.
  capture_log_reader(writer.process->take_stdout(), errors, "c:Cam");
  writer.process->wait();
  EXPECT_EQ(errors->texts["c:Cam"],
            "Another app is using this camera (Zoom, Teams, OBS or a browser tab). Close it, then press Try again");
}

// ---- Real FFmpeg ----

struct SoundCall {
  std::string what, track, path;
  bool looping = false;
  float fade_s = 0;
};
class RecordingSound final : public ClipSoundTracks {
 public:
  void play_clip_sound(const std::string& track, const std::string& path, bool looping) override {
    std::lock_guard lock(mutex);
    calls.push_back({"play", track, path, looping, 0});
  }
  void stop_clip_sound(const std::string& track, float fade_s) override {
    std::lock_guard lock(mutex);
    calls.push_back({"stop", track, "", false, fade_s});
  }
  std::vector<SoundCall> taken() {
    std::lock_guard lock(mutex);
    // Empties the list, so each call returns what happened since the one before.
    return std::exchange(calls, {});
  }
  std::mutex mutex;
  std::vector<SoundCall> calls;
};

bool process_alive(ProcessId pid) { return process_running(pid); }

using test::eventually;

// Inputs for capture keys that need no device: lavfi test pictures, or a filter
// that does not exist for the attempts listed in `failing`.
CaptureInputBuilder lavfi_captures(std::set<std::uint32_t> failing, std::shared_ptr<std::atomic<int>> tries) {
  return [failing, tries](std::string_view, std::uint32_t n, bool) {
    // Counts each way asked for, whether it works or not. The counter is atomic and shared, as the
    // builder may run on a player's thread and outlive the caller's copy.
    ++*tries;
    // FFmpeg exits on the unknown filter before it gives a frame, which sends a camera on to its
    // next way.
    if (failing.count(n)) return CaptureAttempt{{"-f", "lavfi", "-i", "nosuchsource"}, std::nullopt};
    return CaptureAttempt{{"-f", "lavfi", "-re", "-i", "testsrc2=s=320x240:r=30"}, std::nullopt};
  };
}

class PlayerRegistryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    clip_ = dir_->path() / "clip.mp4";
    const auto r = run_with_timeout({test::ffmpeg_program().string(), "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=s=640x360:r=30", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000", "-t", "1.5", "-c:v", "mpeg4", "-q:v",
                                     "5", "-c:a", "aac", "-shortest", clip_.string()},
                                    false, true, 60000);
    ASSERT_TRUE(r.success()) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  SharedFfmpegLocation ffmpeg() {
    auto loc = std::make_shared<FfmpegLocation>();
    loc->set(test::ffmpeg_program());
    return loc;
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline fs::path clip_;
};

TEST_F(PlayerRegistryTest, VideoDeliversFramesPlaysItsSoundAndKeepsTheLastFrame) {
  auto audio = AudioEngine::create(ffmpeg());
  MediaPlayers players(ffmpeg(), clip_sound_of(audio));
  const std::string key = SourceKey::video(clip_.string(), false, true).str();
  players.sync_media({key}, 1280, 720);
  EXPECT_TRUE(audio->is_track_playing("media:" + key));
  EXPECT_TRUE(players.waiting_for_frame(key).has_value());
  // How fast the first frame comes is the benchmarks' business: on a loaded
  // machine any bound here fails while the player is right.
  ASSERT_TRUE(eventually([&] { return players.latest_frame(key) != nullptr; }));
  // Holding the first frame keeps its memory in use, so the later comparison cannot meet a new
  // frame at the same address.
  const SharedFrame first = players.latest_frame(key);
  EXPECT_EQ(first->width, 1280u);
  EXPECT_EQ(first->height, 720u);
  EXPECT_EQ(first->pixels.size(), 3'686'400u);
  EXPECT_FALSE(players.waiting_for_frame(key));

  // The 1.5 s clip ends by itself; its last frame stays.
  ASSERT_TRUE(eventually([&] {
    // Called on each round to keep the key wanted; otherwise the player would be dropped as stale
    // and its last frame with it.
    players.sync_media({key}, 1280, 720);
    return !players.player_pid(key);
  }));
  const SharedFrame last = players.latest_frame(key);
  ASSERT_NE(last, nullptr);
  EXPECT_NE(last, first);
  EXPECT_EQ(last->pixels.size(), 3'686'400u);
  // The finished player keeps its entry, and a normal end leaves no message.
  EXPECT_EQ(players.player_count(), 1u);
  EXPECT_FALSE(players.media_error(key));
}

TEST_F(PlayerRegistryTest, UnwantedForMoreThanOneAndAHalfSecondsStops) {
  test::ScopedManualClock clock;
  auto sound = std::make_shared<RecordingSound>();
  MediaPlayers players(ffmpeg(), sound);
  // A looping clip, because FFmpeg runs in real time while the clock here is set by hand; the 1.5
  // s clip must not end by itself.
  const std::string key = SourceKey::video(clip_.string(), true, true).str();
  players.sync_media({key}, 320, 180);
  ASSERT_TRUE(eventually([&] { return players.player_pid(key).has_value(); }));
  const ProcessId pid = *players.player_pid(key);
  ASSERT_EQ(sound->taken().size(), 1u);

  clock->set_seconds(1.0);
  players.sync_media({}, 320, 180);
  EXPECT_EQ(players.player_pid(key), pid);
  EXPECT_TRUE(process_alive(pid));
  // Wanted again at 1.0 s: the same player goes on.
  players.sync_media({key}, 320, 180);
  // The key was last wanted at 1.0 s, so its age is 1.5 s here and 1.6 s in the next step. Just
  // the second is over the limit.
  clock->set_seconds(2.5);
  players.sync_media({}, 320, 180);
  EXPECT_EQ(players.player_pid(key), pid);  // exactly 1.5 s is not stale

  clock->set_seconds(2.6);
  players.sync_media({}, 320, 180);
  EXPECT_EQ(players.player_count(), 0u);
  EXPECT_FALSE(process_alive(pid));  // killed and reaped
  const auto calls = sound->taken();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "stop");
  EXPECT_FLOAT_EQ(calls[0].fade_s, 0.4f);
}

TEST_F(PlayerRegistryTest, SizeChangeRestartsVideosAndCamerasButNotScreens) {
  auto sound = std::make_shared<RecordingSound>();
  auto tries = std::make_shared<std::atomic<int>>(0);
  MediaPlayers players(ffmpeg(), sound, lavfi_captures({}, tries));
  const std::string video = SourceKey::video(clip_.string(), true, true).str();
  const std::string screen = "c:screen:desktop|All displays", camera = "c:Cam|Cam";
  const std::set<std::string> keys = {video, screen, camera};
  players.sync_media(keys, 1280, 720);
  // In the order video, screen, camera, with -1 for a player that has no process at the moment.
  auto pids = [&] {
    std::vector<ProcessId> out;
    for (const auto& k : {video, screen, camera}) out.push_back(players.player_pid(k).value_or(-1));
    return out;
  };
  ASSERT_TRUE(eventually([&] {
    const auto p = pids();
    return std::find(p.begin(), p.end(), -1) == p.end();
  }));
  const auto before = pids();
  EXPECT_EQ(sound->taken().size(), 1u);
  ASSERT_TRUE(eventually([&] { return players.latest_frame(screen) != nullptr; }));
  // The screen already has 1920 x 1080 while 1280 x 720 is asked for. The change below leaves its
  // size as it is, and its process goes on.
  EXPECT_EQ(players.latest_frame(screen)->width, 1920u);

  players.sync_media(keys, 1920, 1080);
  ASSERT_TRUE(eventually([&] {
    const auto p = pids();
    return p[0] != -1 && p[2] != -1;
  }));
  const auto after = pids();
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_NE(after[2], before[2]);
  EXPECT_FALSE(process_alive(before[0]));
  const auto calls = sound->taken();
  // The restarted video stops its sound with a 0.2 s fade, shorter than the 0.4 s of a player no
  // longer wanted, and starts it again with the new process.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "stop");
  EXPECT_FLOAT_EQ(calls[0].fade_s, 0.2f);
  EXPECT_EQ(calls[1].what, "play");
  EXPECT_EQ(calls[1].track, "media:" + video);
  EXPECT_EQ(calls[1].path, clip_.string());
  EXPECT_TRUE(calls[1].looping);
}

TEST_F(PlayerRegistryTest, CameraTriesItsWaysAndTheFirstPictureClearsTheMessage) {
  auto tries = std::make_shared<std::atomic<int>>(0);
  MediaPlayers players(ffmpeg(), nullptr, lavfi_captures({0, 1}, tries));
  players.sync_media({"c:Cam|Cam"}, 320, 240);
  ASSERT_TRUE(eventually([&] { return players.latest_frame("c:Cam|Cam") != nullptr; }));
  // Ways 0 and 1 fail and way 2 gives a picture, so the builder is asked three times and the
  // fourth way stays unused.
  EXPECT_EQ(tries->load(), 3);
  EXPECT_FALSE(players.media_error("c:Cam|Cam"));

  // A screen gets one way only.
  players.stop_media("c:Cam|Cam");
  auto screen_tries = std::make_shared<std::atomic<int>>(0);
  MediaPlayers screens(ffmpeg(), nullptr, lavfi_captures({0, 1, 2, 3}, screen_tries));
  screens.sync_media({"c:screen:desktop"}, 320, 240);
  ASSERT_TRUE(eventually([&] { return screens.media_error("c:screen:desktop").has_value(); }));
  // Leaves time for a second attempt to show up in the count, if there were one.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(screen_tries->load(), 1);
  EXPECT_FALSE(screens.latest_frame("c:screen:desktop"));
  EXPECT_TRUE(screens.waiting_for_frame("c:screen:desktop").has_value());
}

TEST_F(PlayerRegistryTest, MissingCameraEndsWithTheNotConnectedText) {
#ifdef _WIN32
  GTEST_SKIP() << "a DirectShow camera: wine has no DirectShow capture to report a missing one";
#endif
  MediaPlayers players(ffmpeg(), nullptr);
  const std::string key = "c:/dev/video-vesperine-missing|Ghost cam";
  players.sync_media({key}, 640, 360);
  // Waits for this exact text and not for any message, since an earlier attempt may record another
  // one first.
  ASSERT_TRUE(eventually([&] { return players.media_error(key) == std::optional<std::string>(kCameraGone); }));
  EXPECT_FALSE(players.latest_frame(key));
}

TEST_F(PlayerRegistryTest, MissingFfmpegAndKeysThatNameNoSource) {
  auto nowhere = std::make_shared<FfmpegLocation>();
  MediaPlayers none(nowhere, nullptr);
  none.sync_media({"v:00:/x.mp4"}, 640, 360);
  EXPECT_EQ(none.player_count(), 0u);  // no FFmpeg: nothing started, nothing recorded
  EXPECT_FALSE(none.media_error("v:00:/x.mp4"));

  // The registry shares this location, so the next sync sees the new path without a new registry.
  nowhere->set(fs::path("/nonexistent/ffmpeg"));
  none.sync_media({"v:00:/x.mp4"}, 640, 360);
  ASSERT_TRUE(eventually([&] { return none.media_error("v:00:/x.mp4").has_value(); }));
  EXPECT_EQ(*none.media_error("v:00:/x.mp4"), kCouldNotStartFfmpeg);

  MediaPlayers players(ffmpeg(), nullptr);
  // None of these names a source: "v" has no colon, and "x" and "cc" are not known kinds.
  players.sync_media({"v", "x:abc", "", "cc:foo"}, 640, 360);
  EXPECT_EQ(players.player_count(), 0u);
  // A zero-sized picture starts nothing rather than spinning on empty frames.
  players.sync_media({SourceKey::video(clip_.string(), true, false).str()}, 0, 360);
  EXPECT_EQ(players.player_count(), 0u);
  // "v:" alone is a video with an empty path: started, then failed with a message.
  players.sync_media({"v:"}, 64, 36);
  EXPECT_EQ(players.player_count(), 1u);
  ASSERT_TRUE(eventually([&] { return players.media_error("v:").has_value(); }));

  players.stop_media("v:");
  EXPECT_FALSE(players.media_error("v:"));
  // Final for this registry: a later sync with a good key starts nothing.
  players.stop_all_media();
  players.sync_media({SourceKey::video(clip_.string(), true, false).str()}, 640, 360);
  EXPECT_EQ(players.player_count(), 0u);
}

TEST_F(PlayerRegistryTest, PathsAreOpenedAsLocalFilesOnly) {
#ifndef _WIN32
  // A file literally named like a protocol address plays as that file (a
  // Windows file name holds no colon).
  test::TempDir dir;
  const fs::path odd = dir.path() / "concat:clip.mp4";
  fs::copy_file(clip_, odd);
  const fs::path old_cwd = fs::current_path();
  // The key must begin with "concat:", so the path has to be relative, and FFmpeg takes over this
  // process's current folder.
  fs::current_path(dir.path());
  MediaPlayers players(ffmpeg(), nullptr);
  const std::string key = "v:00:concat:clip.mp4";
  players.sync_media({key}, 160, 90);
  // Kept in a variable so that the old folder is restored before the check, even on failure. An
  // ASSERT here would leave the later tests in the temporary folder.
  const bool played = eventually([&] { return players.latest_frame(key) != nullptr; });
  fs::current_path(old_cwd);
  EXPECT_TRUE(played) << players.media_error(key).value_or("");
#else
  MediaPlayers players(ffmpeg(), nullptr);
#endif

  // Passed bare, this would be an FFmpeg option. With the "file:" prefix it is the name of a
  // missing file, as the message shows.
  const std::string dash = "v:00:-version";
  players.sync_media({dash}, 160, 90);
  ASSERT_TRUE(eventually([&] { return players.media_error(dash).has_value(); }));
  EXPECT_NE(players.media_error(dash)->find("No such file"), std::string::npos);
}

TEST_F(PlayerRegistryTest, StoppingWhileOpeningTriesNoFurtherWay) {
  auto tries = std::make_shared<std::atomic<int>>(0);
  // Every way "works" but is slow to open; the stop must cut the list short.
  CaptureInputBuilder slow = [tries](std::string_view, std::uint32_t, bool) {
    ++*tries;
    return CaptureAttempt{{"-f", "lavfi", "-re", "-i", "testsrc2=s=320x240:r=1,trim=start=5"}, std::nullopt};
  };
  MediaPlayers players(ffmpeg(), nullptr, slow);
  players.sync_media({"c:Cam"}, 320, 240);
  ASSERT_TRUE(eventually([&] { return players.player_pid("c:Cam").has_value(); }));
  const ProcessId pid = *players.player_pid("c:Cam");
  players.stop_media("c:Cam");
  // Checked without polling: stop_media returns after the process is gone.
  EXPECT_FALSE(process_alive(pid));
  // A second way, if the stop did not prevent it, would be counted within this pause.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(tries->load(), 1);
}

}  // namespace
}  // namespace vesperine
