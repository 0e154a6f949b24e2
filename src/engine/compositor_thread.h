// The "compositor" thread: 30 ticks a second it decides whether anything could
// look different, and if so renders both outputs from a copy of the live state,
// tells the player registry which sources are in use (on a tick without a render,
// only which previews are wanted), publishes both pictures
// and asks the GUI to repaint. Every tick, rendered or not, it hands the stream
// picture to each running encoder session.
//
// The product starts it once with engine_start and never stops it. Tests drive
// a CompositorLoop tick by tick on a manual clock, or start a stoppable thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/output_renderer.h"

namespace vesperine {

// Waits until the monotonic program clock reaches deadline_ns. The real thread
// sleeps; tests move their manual clock instead.
using TickSleeper = std::function<void(std::int64_t deadline_ns)>;

// Keeps the published picture buffers for reuse: a buffer goes back into use
// only once nobody else (window textures, encoder queues) holds it any more,
// so a published picture is never written again while it can still be seen.
class FrameBufferPool {
 public:
  static constexpr std::size_t kMaxBuffers = 12;
  // A buffer of `bytes` bytes that only the pool holds; its content is stale.
  std::shared_ptr<std::vector<std::uint8_t>> take(std::size_t bytes);
  std::size_t size() const { return buffers_.size(); }

 private:
  std::size_t bytes_ = 0;
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> buffers_;
};

class CompositorLoop {
 public:
  static constexpr std::int64_t kTickPeriodNs = 33'333'333;
  static constexpr std::int64_t kLatenessLimitNs = 133'333'332;  // four periods
  static constexpr std::uint32_t kIdleTicksBeforeForcedRender = 31;
  static constexpr std::int64_t kRateWindowNs = 500'000'000;

  // Starts the deadline and the rate window at the present time.
  CompositorLoop(SharedEngine engine, std::unique_ptr<OutputRenderer> renderer);

  struct TickResult {
    bool slept = false;    // the tick waited for its deadline
    bool rendered = false; // both outputs were drawn (and published unless both are as published)
  };
  // One tick: pacing, the render decision, the render and publish, feeding the
  // encoders and measuring the tick rate.
  TickResult tick(const TickSleeper& sleep_until);

  std::int64_t deadline_ns() const { return deadline_ns_; }
  std::uint32_t idle_ticks() const { return idle_ticks_; }
  const OutputRenderer& renderer() const { return *renderer_; }
  const FrameBufferPool& pool() const { return pool_; }

 private:
  void render(std::uint64_t version, bool quiet);
  // A tick without a render: the players learn which previews are wanted now.
  void keep_previews_running();
  void feed_encoders(std::int64_t tick_ns);
  void measure_rate();

  // compositor thread only
  SharedEngine engine_;
  std::unique_ptr<OutputRenderer> renderer_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas_size_;
  std::int64_t deadline_ns_ = 0;
  std::optional<std::uint64_t> last_version_;
  bool render_again_ = true;
  std::uint32_t idle_ticks_ = 0;
  std::int64_t rate_window_start_ns_ = 0;
  std::uint32_t rate_window_ticks_ = 0;
  LiveState copy_;  // reused from render to render
  std::set<std::string> on_air_sources_;  // what the last render drew
  std::set<std::string> preview_wanted_;  // reused from tick to tick
  bool previews_synced_ = false;          // the players were last told of previews
  FrameBufferPool pool_;
  std::array<StreamPicture, 2> published_;  // the screen and stream pictures last published
};

struct EngineStartOptions {
  // Builds the renderer on the new thread. The compositor sits above the engine,
  // so its full output renderer is handed down by the caller (the App passes
  // output_renderer_factory); empty means the fill renderer.
  RendererFactory renderer;
  // Starts the thread body; a std::system_error from it means no thread could
  // be made. Empty means std::thread. Tests replace it to make the start fail.
  std::function<std::thread(std::function<void()>)> launch;
};

// A running "compositor" thread. Destroying the handle stops and joins it;
// detach() lets it run for the rest of the process, as the product does.
class CompositorThread {
 public:
  struct Control {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;  // guarded by mutex
  };

  CompositorThread(std::shared_ptr<Control> control, std::thread thread);
  CompositorThread(const CompositorThread&) = delete;
  CompositorThread& operator=(const CompositorThread&) = delete;
  ~CompositorThread();

  void stop();  // ends the loop at its next wake-up and joins the thread
  void detach();

 private:
  std::shared_ptr<Control> control_;
  std::thread thread_;
};

struct CompositorStart {
  std::unique_ptr<CompositorThread> thread;  // null when the thread could not be started
  std::string error;                         // a sentence for the operator when it could not
};
CompositorStart start_compositor_thread(const SharedEngine& engine, EngineStartOptions options = {});

struct EngineStartResult {
  bool ok = false;
  std::string message;  // what the operator should do, when !ok
};
// Starts the "compositor" thread for the rest of the process. When no thread
// can be made the result says so: the program must not run with black outputs.
[[nodiscard]] EngineStartResult engine_start(const SharedEngine& engine, EngineStartOptions options = {});

}  // namespace vesperine
