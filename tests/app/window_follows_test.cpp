// The main window follows the service with nobody touching it: the real shell
// on its own X server, the real sound engine on a private PulseAudio server,
// the real FFmpeg. No pointer or key input reaches the window at all (one test
// clicks once); the test changes the world around it (a tone on the microphone,
// a recording that ends, a change left alone) and reads what each drawn frame
// showed, what the X server holds of the window, or the saved file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app_support.h"
#include "platform/clock.h"
#include "support/pulse_server.h"
#include "support/rtmp_receiver.h"
#include "support/shell_driver.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

// What one drawn frame of the main window showed.
struct Seen {
  double at_s = 0.0;
  bool mic_meter = false;     // the microphone's meter shows something
  bool saving = false;        // "Saving the recording…" in the status bar
  bool saved_toast = false;   // a "Recording saved" toast
  bool saved_error = false;   // ... said as an error: it counts pictures the recording lost
  bool any_toast = false;
};

// Runs the App in the shell and notes every frame; the test thread hands it
// work for the UI thread and wakes it the way another thread of the program
// would, so nothing but that work is done on the test's behalf.
class Observer final : public GuiApp {
 public:
  Observer(std::unique_ptr<App> app) : app_(std::move(app)) {}

  void update(GuiContext& gui) override {
    install_widget_probe(&probe());
    std::deque<std::function<void(App&, GuiContext&)>> work;
    {
      std::lock_guard lock(mutex_);
      if (!signal_) signal_ = gui.repaint_signal();
      work.swap(work_);
    }
    for (auto& w : work) w(*app_, gui);
    app_->update(gui);
    Seen seen;
    seen.at_s = clock_seconds();
    seen.mic_meter = app_->frame.meters.mic > kVisibleLevel;
    seen.saving = app_->frame.saving_recording.has_value();
    for (const Toast& t : app_->toasts) {
      seen.any_toast = true;
      if (t.text.rfind("Recording saved: ", 0) == 0) {
        seen.saved_toast = true;
        seen.saved_error = t.error;
      }
    }
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
    if (app_->recording_session) last_recording_ = app_->recording_session;
  }
  bool update_outputs(GuiContext& gui) override { return app_->update_outputs(gui); }
  void on_exit() override { app_->on_exit(); }
  bool exit_finished() override { return app_->exit_finished(); }

  // From the test thread: runs `w` on the UI thread at its next frame, which it wakes.
  void post(std::function<void(App&, GuiContext&)> w) {
    std::shared_ptr<RepaintSignal> signal;
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(w));
      signal = signal_;
    }
    if (signal) signal->request_repaint();
  }
  std::vector<Seen> seen_since(double t_s) const {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (const Seen& s : seen_)
      if (s.at_s >= t_s) out.push_back(s);
    return out;
  }
  std::size_t frames() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  std::shared_ptr<EncoderSession> last_recording() const {
    std::lock_guard lock(mutex_);
    return last_recording_;
  }
  std::shared_ptr<AudioEngine> sound() const { return app_->engine->sound; }
  // Every widget drawn in the last frame; read it on the UI thread (in posted work).
  // It outlives the run: the shell's GUI context points at it until it ends.
  static WidgetProbe& probe() {
    static WidgetProbe probe;
    return probe;
  }

 private:
  std::unique_ptr<App> app_;
  mutable std::mutex mutex_;
  std::shared_ptr<RepaintSignal> signal_;                    // guarded by mutex_
  std::deque<std::function<void(App&, GuiContext&)>> work_;  // guarded by mutex_
  std::vector<Seen> seen_;                                   // guarded by mutex_
  std::shared_ptr<EncoderSession> last_recording_;                // guarded by mutex_
};

// Polls (real time) until `f` holds; the time it first held, or none at the limit.
template <class F>
std::optional<double> when(F f, std::chrono::seconds limit) {
  const double give_up = clock_seconds() + static_cast<double>(limit.count());
  while (clock_seconds() < give_up) {
    if (f()) return clock_seconds();
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

TEST(WindowFollows, MetersRecordingsAndToastsWithNoInputAtAll) {
  const std::optional<FfmpegInfo> ffmpeg = find_ffmpeg("");
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  test::PulseServer pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  // The microphone hears a desk the test plays a tone into: silence first.
  ASSERT_TRUE(pulse.use_desk_microphone());
  test::WatchedDisplay display;
  ASSERT_TRUE(display.client) << "no X server or no client of it";
  test::TempDir dir;

  Observer* observer = nullptr;
  std::string checks_failed;
  std::thread checks;
  const std::string failure = run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext& gui) {
    AppEnv env = test::quiet_env(dir.path());
    env.find_ffmpeg = [ffmpeg](std::string_view) { return ffmpeg; };
    env.start_sound = true;
    auto app = std::make_unique<App>(gui, test::fresh_args(), env);
    app->settings.record_dir = (dir.path() / "recordings").string();
    auto owned = std::make_unique<Observer>(std::move(app));
    observer = owned.get();
    checks = std::thread([&, observer] {
      const auto fail = [&](const std::string& why) {
        checks_failed = why;
        observer->post([](App&, GuiContext& g) { g.close_window(); });
      };
      // The window settles and then rests: the microphone hears silence.
      if (!when([&] { return observer->frames() > 0; }, 60s)) return fail("no first frame");
      std::this_thread::sleep_for(8s);  // a quiet spell, longer than any timer the window could be waking on

      // A tone starts. The sound engine's meter is read directly, so that the
      // time the sound takes through the sound server does not count.
      if (!pulse.load_module({"module-sine", "sink=desk", "frequency=440"})) return fail("no tone");
      const auto heard = when([&] { return observer->sound()->get_meters().mic > kVisibleLevel; }, 30s);
      if (!heard) return fail("the sound engine never heard the tone");
      const auto shown = when(
          [&] {
            for (const Seen& s : observer->seen_since(*heard)) {
              if (s.mic_meter) return true;
            }
            return false;
          },
          30s);
      if (!shown) return fail("the microphone's meter never showed the tone");
      std::printf("the tone showed %.3f s after the sound engine heard it\n", *shown - *heard);
      EXPECT_LE(*shown - *heard, 1.0) << "the window lagged behind the microphone";

      // A recording, stopped: "Recording saved" comes as soon as FFmpeg has exited.
      observer->post([](App& app, GuiContext&) { start_recording(app); });
      std::shared_ptr<EncoderSession> rec;
      if (!when([&] { return (rec = observer->last_recording()) && rec->status_copy().frames >= 30; }, 60s))
        return fail("the recording never started");
      observer->post([](App& app, GuiContext&) { stop_recording(app); });
      const auto exited = when(
          [&] {
            std::lock_guard lock(rec->process->mutex);
            return !rec->process->process || rec->process->process->try_wait().has_value();
          },
          90s);
      if (!exited) return fail("FFmpeg never exited");
      const auto saved = when(
          [&] {
            for (const Seen& s : observer->seen_since(*exited - 1.0)) {
              if (s.saved_toast && !s.saving) return true;
            }
            return false;
          },
          30s);
      if (!saved) return fail("\"Recording saved\" never showed");
      std::printf("\"Recording saved\" showed %.3f s after FFmpeg exited\n", *saved - *exited);
      EXPECT_LE(*saved - *exited, 1.0);

      // Its toast leaves at its time, with nothing else moving the window.
      if (!pulse.pactl({"unload-module", "module-sine"})) return fail("the tone did not stop");
      const auto gone = when(
          [&] {
            for (const Seen& s : observer->seen_since(*saved + 0.1)) {
              if (!s.any_toast) return true;
            }
            return false;
          },
          30s);
      if (!gone) return fail("the toasts never left");
      std::printf("the last toast left %.3f s after \"Recording saved\" showed\n", *gone - *saved);
      // An error's time when it counts pictures a loaded machine lost.
      bool error = false;
      for (const Seen& s : observer->seen_since(*saved - 0.1)) error = error || s.saved_error;
      EXPECT_LE(*gone - *saved, (error ? kErrorToastSeconds : kToastSeconds) + 1.0);
      observer->post([](App&, GuiContext& g) { g.close_window(); });
    });
    return owned;
  });
  if (checks.joinable()) checks.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(checks_failed, "");
}

// ---- What the X server holds of the window ----

Window main_window(test::XClient& screen) { return screen.find(test::main_window_options().title); }

// The toast cards the window shows in its bottom-right corner: runs of rows
// holding the plain card's fill, with a gap between two cards. A card that
// holds a path ("Recording saved: …") wraps to two lines; the others here are one.
struct Card {
  int top = 0, bottom = 0;
};
constexpr int kToastRight = 1600 - 16, kToastBottom = 940 - 40;
constexpr std::uint32_t kPlainCardFill = 0x2e3342;  // 46, 51, 66
// An error's card: "Recording saved" is one when it goes on to count pictures
// a loaded machine lost.
constexpr std::uint32_t kErrorCardFill = 0x461c20;  // 70, 28, 32
constexpr int kTwoLineCardRows = 34;                 // one line: 27 rows, two: 40

std::vector<Card> toast_cards(test::XClient& screen, Window w) {
  const test::XClient::Pixels p = screen.grab(w, kToastRight - 480, 640, 480, kToastBottom - 640);
  std::vector<Card> cards;
  bool in_card = false;
  for (int y = p.y0; y < p.y0 + p.height && !p.rgb.empty(); ++y) {
    int fill = 0;
    for (int x = p.x0; x < p.x0 + p.width; ++x) fill += p.at(x, y) == kPlainCardFill || p.at(x, y) == kErrorCardFill;
    if (fill < 24) {
      in_card = false;
      continue;
    }
    if (!in_card) cards.push_back({y, y});
    in_card = true;
    cards.back().bottom = y;
  }
  return cards;
}

bool path_card_shown(const std::vector<Card>& cards) {
  return std::any_of(cards.begin(), cards.end(), [](const Card& c) { return c.bottom - c.top + 1 >= kTwoLineCardRows; });
}

// Waits until the window (not the App) shows what `holds` looks for; the time it first did.
std::optional<double> when_shown(test::XClient& screen, Window w, const std::function<bool(const std::vector<Card>&)>& holds,
                                 std::chrono::seconds limit) {
  return when([&] { return holds(toast_cards(screen, w)); }, limit);
}

bool session_exited(const std::shared_ptr<EncoderSession>& session) {
  std::lock_guard lock(session->process->mutex);
  return !session->process->process || session->process->process->try_wait().has_value();
}

// A recording is stopped by STOP, or with the live stream by End live; the
// pointer left the window at once. What those toasts say is on the screen as soon
// as it is true, whole, for its full time, with nothing more moving the window:
// the stop's own cards at once, "Recording saved" (the card with a path) as soon
// as FFmpeg has exited.
TEST(WindowFollows, AnEndedRecordingsToastsAreOnScreenWholeForTheirTimeWithNoInput) {
  const std::optional<FfmpegInfo> ffmpeg = find_ffmpeg("");
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  test::PulseServer pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  // A silent microphone: meters that move would keep the window drawing.
  ASSERT_TRUE(pulse.use_desk_microphone());
  test::WatchedDisplay display;
  ASSERT_TRUE(display.client) << "no X server or no client of it";
  test::XClient& screen = *display.client;
  test::TempDir dir;
  const std::string key = "evening-service-key";
  test::RtmpReceiver receiver(dir.path() / "received.flv", key);
  ASSERT_TRUE(receiver.listening());

  struct Ending {
    const char* what;
    void (*start)(App&);
    void (*stop)(App&);
    std::size_t cards_at_once;  // "Saving the recording…", and "The live stream has ended"
  };
  const Ending endings[] = {
      {"STOP", start_recording, stop_recording, 1},
      {"End live", go_live, end_live, 2},
  };

  Observer* observer = nullptr;
  std::string checks_failed;
  std::thread checks;
  const std::string failure = run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext& gui) {
    AppEnv env = test::quiet_env(dir.path());
    env.find_ffmpeg = [ffmpeg](std::string_view) { return ffmpeg; };
    env.start_sound = true;
    auto app = std::make_unique<App>(gui, test::fresh_args(), env);
    app->settings.record_dir = (dir.path() / "recordings").string();
    app->settings.destinations = {{"custom", "Test server", receiver.server(), key, true}};
    app->settings.record_with_live = true;
    auto owned = std::make_unique<Observer>(std::move(app));
    observer = owned.get();
    checks = std::thread([&, observer] {
      const auto fail = [&](const std::string& why) {
        checks_failed = why;
        observer->post([](App&, GuiContext& g) { g.close_window(); });
      };
      Window w = 0;
      if (!when([&] { return observer->frames() > 0 && (w = main_window(screen)) != 0; }, 60s))
        return fail("no window");
      for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        const std::shared_ptr<EncoderSession> before = observer->last_recording();
        observer->post([start = e.start](App& app, GuiContext&) { start(app); });
        std::shared_ptr<EncoderSession> rec;
        if (!when([&] { return (rec = observer->last_recording()) != before && rec && rec->status_copy().frames >= 30; },
                  60s))
          return fail(std::string(e.what) + ": the recording never started");
        // The start's own toasts leave first.
        if (!when_shown(screen, w, [](const std::vector<Card>& c) { return c.empty(); }, 30s))
          return fail(std::string(e.what) + ": the start's toasts never left the screen");

        const double asked = clock_seconds();
        observer->post([stop = e.stop](App& app, GuiContext&) { stop(app); });
        const auto stop_cards = when_shown(
            screen, w, [&](const std::vector<Card>& c) { return c.size() >= e.cards_at_once; }, 30s);
        if (!stop_cards) return fail(std::string(e.what) + ": its toasts never showed");
        std::optional<double> exited, shown, gone;
        const double give_up = clock_seconds() + 90.0;
        while (!gone && clock_seconds() < give_up) {
          if (!exited && session_exited(rec)) exited = clock_seconds();
          const bool path_card = path_card_shown(toast_cards(screen, w));
          if (!shown && path_card) shown = clock_seconds();
          if (shown && !path_card) gone = clock_seconds();
          std::this_thread::sleep_for(5ms);
        }
        if (!exited) return fail(std::string(e.what) + ": FFmpeg never exited");
        if (!shown) return fail(std::string(e.what) + ": \"Recording saved\" never showed");
        if (!gone) return fail(std::string(e.what) + ": \"Recording saved\" never left");
        std::printf("%s: its toasts showed %.3f s after it; \"Recording saved\" showed %.3f s after FFmpeg exited and "
                    "stayed %.3f s\n",
                    e.what, *stop_cards - asked, *shown - *exited, *gone - *shown);
        EXPECT_LE(*stop_cards - asked, 1.0);
        EXPECT_LE(*shown - *exited, 1.0);
        EXPECT_GE(*gone - *shown, kToastSeconds / 2) << "it left long before its time";
      }
      observer->post([](App&, GuiContext& g) { g.close_window(); });
    });
    return owned;
  });
  if (checks.joinable()) checks.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(checks_failed, "");
}

// Whether a chip is drawn selected (amber) on the screen: most of its pixels are.
bool chip_selected(test::XClient& screen, Window w, const ProbedItem& chip) {
  const int x0 = static_cast<int>(chip.min.x) + 2, y0 = static_cast<int>(chip.min.y) + 2;
  const int x1 = static_cast<int>(chip.max.x) - 2, y1 = static_cast<int>(chip.max.y) - 2;
  const test::XClient::Pixels p = screen.grab(w, x0, y0, x1 - x0, y1 - y0);
  if (p.rgb.empty()) return false;
  const auto amber = [](std::uint32_t c) {
    const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
    return r >= 190 && g >= 140 && g <= 215 && b <= 130;
  };
  return 2 * std::count_if(p.rgb.begin(), p.rgb.end(), amber) > static_cast<std::ptrdiff_t>(p.rgb.size());
}

// One click on a library tab, its press and release read together, and nothing
// after it: the frames that follow show the new tab selected and the old one not.
TEST(WindowFollows, ATabClickedOnceShowsSelectedWithNoInputAfterIt) {
  test::WatchedDisplay display;
  ASSERT_TRUE(display.client) << "no X server or no client of it";
  test::XClient& screen = *display.client;
  test::TempDir dir;

  Observer* observer = nullptr;
  std::string checks_failed;
  std::thread checks;
  const std::string failure = run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext& gui) {
    auto app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
    auto owned = std::make_unique<Observer>(std::move(app));
    observer = owned.get();
    checks = std::thread([&, observer] {
      const auto fail = [&](const std::string& why) {
        checks_failed = why;
        observer->post([](App&, GuiContext& g) { g.close_window(); });
      };
      Window w = 0;
      if (!when([&] { return observer->frames() > 0 && (w = main_window(screen)) != 0; }, 60s))
        return fail("no window");
      std::mutex mutex;
      std::optional<ProbedItem> bible, media;  // guarded by mutex
      observer->post([&](App&, GuiContext&) {
        std::lock_guard lock(mutex);
        if (const ProbedItem* b = Observer::probe().find("Bible")) bible = *b;
        if (const ProbedItem* m = Observer::probe().find("Media")) media = *m;
      });
      if (!when([&] { std::lock_guard lock(mutex); return bible && media; }, 30s)) return fail("no library tabs");
      std::lock_guard lock(mutex);
      if (!when([&] { return chip_selected(screen, w, *bible) && !chip_selected(screen, w, *media); }, 30s))
        return fail("the Bible tab was not the one selected at the start");
      // The pointer comes to rest over "Media"; the window settles.
      const int cx = static_cast<int>(media->centre().x), cy = static_cast<int>(media->centre().y);
      screen.move_pointer(w, cx, cy);
      std::size_t frames = observer->frames();
      for (int quiet_polls = 0; quiet_polls < 25;) {  // half a second without a frame
        std::this_thread::sleep_for(20ms);
        const std::size_t now = observer->frames();
        quiet_polls = now == frames ? quiet_polls + 1 : 0;
        frames = now;
      }
      screen.click(w, cx, cy);
      const auto switched =
          when([&] { return chip_selected(screen, w, *media) && !chip_selected(screen, w, *bible); }, 20s);
      EXPECT_TRUE(switched) << "the window still shows the old tab selected";
      observer->post([](App&, GuiContext& g) { g.close_window(); });
    });
    return owned;
  });
  if (checks.joinable()) checks.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(checks_failed, "");
}

// A passage shown and then left alone, the window untouched: the autosave that
// follows 20 s after the last save writes it to the file.
constexpr const char* kRomans828 = "all things work together for good";

TEST(WindowFollows, AChangeLeftAloneIsInTheFileByTheNextAutosave) {
  test::WatchedDisplay display;
  ASSERT_TRUE(display.client) << "no X server or no client of it";
  test::TempDir dir;

  Observer* observer = nullptr;
  std::string checks_failed;
  std::thread checks;
  const std::string failure = run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext& gui) {
    auto app = std::make_unique<App>(gui, LaunchArgs{}, test::quiet_env(dir.path()));
    auto owned = std::make_unique<Observer>(std::move(app));
    observer = owned.get();
    checks = std::thread([&, observer] {
      const auto fail = [&](const std::string& why) {
        checks_failed = why;
        observer->post([](App&, GuiContext& g) { g.close_window(); });
      };
      if (!when([&] { return observer->frames() > 0; }, 60s)) return fail("no first frame");
      std::mutex mutex;
      std::optional<double> changed_at;  // guarded by mutex
      std::filesystem::path file;        // guarded by mutex
      observer->post([&](App& app, GuiContext&) {
        show_passage(app, 44, 8, 28, std::nullopt, true);  // Romans 8:28
        std::lock_guard lock(mutex);
        file = app.saved_file.file_path();
        changed_at = clock_seconds();
      });
      if (!when([&] { std::lock_guard lock(mutex); return changed_at.has_value(); }, 30s))
        return fail("the passage was never shown");
      std::lock_guard lock(mutex);
      const auto saved = when([&] { return test::read_file(file).find(kRomans828) != std::string::npos; }, 45s);
      if (!saved) return fail("the change was never saved");
      std::printf("the change was in the file %.3f s after it was made\n", *saved - *changed_at);
      EXPECT_LE(*saved - *changed_at, 21.0);
      observer->post([](App&, GuiContext& g) { g.close_window(); });
    });
    return owned;
  });
  if (checks.joinable()) checks.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(checks_failed, "");
}

}  // namespace
}  // namespace vesperine
