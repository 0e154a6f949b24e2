// The main window follows the service with nobody touching it: the real shell
// on its own X server, the real sound engine on a private PulseAudio server,
// the real FFmpeg. No pointer or key input reaches the window at all; the test
// changes the world around it (a tone on the microphone, a recording that ends)
// and reads what each drawn frame showed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app_support.h"
#include "platform/clock.h"
#include "support/pulse_server.h"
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
  bool any_toast = false;
};

// Runs the App in the shell and notes every frame; the test thread hands it
// work for the UI thread and wakes it the way another thread of the program
// would, so nothing but that work is done on the test's behalf.
class Observer final : public GuiApp {
 public:
  Observer(std::unique_ptr<App> app) : app_(std::move(app)) {}

  void update(GuiContext& gui) override {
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
    seen.saving = app_->frame.saving_recording;
    for (const Toast& t : app_->toasts) {
      seen.any_toast = true;
      if (t.text.rfind("Recording saved: ", 0) == 0) seen.saved_toast = true;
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
  // The microphone hears a desk (a sink the test plays a tone into): silence first.
  ASSERT_TRUE(pulse.load_module({"module-null-sink", "sink_name=desk"}));
  ASSERT_TRUE(pulse.load_module({"module-remap-source", "master=desk.monitor", "source_name=deskmic"}));
  ASSERT_TRUE(pulse.pactl({"set-default-source", "deskmic"}));
  test::XvfbServer x{1920, 1080};
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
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
      EXPECT_LE(*gone - *saved, kToastSeconds + 1.0);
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
