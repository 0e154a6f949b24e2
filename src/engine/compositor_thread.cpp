#include "engine/compositor_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/clock.h"
#include "platform/thread_name.h"

namespace vesperine {

// ---- Buffer pool ----

std::shared_ptr<std::vector<std::uint8_t>> FrameBufferPool::take(std::size_t bytes) {
  if (bytes != bytes_) {
    // A new picture size: buffers of the old size are let go (their readers keep them).
    buffers_.clear();
    bytes_ = bytes;
  }
  for (const auto& buffer : buffers_) {
    if (buffer.use_count() == 1) {
      // Pairs with the release of the last reader's reference, so its reads of
      // the old picture happen before we overwrite it.
      std::atomic_thread_fence(std::memory_order_acquire);
      return buffer;
    }
  }
  if (buffers_.size() >= kMaxBuffers) {
    // Readers are holding many pictures at once (a stalled encoder queue): stop
    // tracking the oldest; it is freed when its last holder lets go.
    buffers_.erase(buffers_.begin());
  }
  buffers_.push_back(std::make_shared<std::vector<std::uint8_t>>(bytes));
  return buffers_.back();
}

// ---- The loop ----

CompositorLoop::CompositorLoop(SharedEngine engine, std::unique_ptr<OutputRenderer> renderer)
    : engine_(std::move(engine)), renderer_(std::move(renderer)) {
  if (!renderer_) renderer_ = make_fill_renderer();
  const std::int64_t now = clock_nanoseconds();
  deadline_ns_ = now;
  rate_window_start_ns_ = now;
}

CompositorLoop::TickResult CompositorLoop::tick(const TickSleeper& sleep_until) {
  TickResult result;

  // 1. Pacing. Late ticks within the limit run back to back; further behind,
  // the missed ones are dropped rather than caught up.
  if (clock_nanoseconds() < deadline_ns_) {
    sleep_until(deadline_ns_);
    result.slept = true;
  }
  // The tick's own time, whatever the sleep's lateness: the encoders time its
  // picture by it, so a late wake-up never costs the stream a picture.
  std::int64_t tick_ns = deadline_ns_;
  deadline_ns_ += kTickPeriodNs;
  const std::int64_t now = clock_nanoseconds();
  if (now - deadline_ns_ > kLatenessLimitNs) {
    // Too far behind: this tick belongs to the present, and so do the next.
    tick_ns = now;
    deadline_ns_ = now + kTickPeriodNs;
  }

  // 2. What changed since the last render.
  const std::uint64_t version = engine_version(*engine_);

  // 3. Decide. Previews alone do not render: their pictures come straight from
  // the players, which only need to know the previewed sources are still wanted.
  const bool changed = !last_version_ || *last_version_ != version;
  if (changed || render_again_ || idle_ticks_ >= kIdleTicksBeforeForcedRender) {
    // After a quiet spell everything is drawn afresh, whatever the renderer
    // thinks could not have changed.
    const bool quiet = !changed && !render_again_;
    if (quiet) renderer_->redraw_next();
    render(version, quiet);  // 4.
    result.rendered = true;
  } else {
    ++idle_ticks_;
    render_again_ = false;
    keep_previews_running();
  }

  feed_encoders(tick_ns);  // 5.
  measure_rate();   // 6.
  return result;
}

void CompositorLoop::render(std::uint64_t version, bool quiet) {
  const std::int64_t start_ns = clock_nanoseconds();
  engine_snapshot_into(*engine_, copy_);

  const std::uint32_t width = copy_.canvas.width;
  const std::uint32_t height = copy_.canvas.height;
  if (!canvas_size_ || canvas_size_->first != width || canvas_size_->second != height) {
    renderer_->resize(width, height);
    canvas_size_.emplace(width, height);
  }

  const double t_s = clock_seconds();  // both outputs share one instant
  renderer_->begin_render();
  renderer_->render_output(0, copy_, t_s, engine_->pictures.get(), engine_->players.get());
  renderer_->render_output(1, copy_, t_s, engine_->pictures.get(), engine_->players.get());

  // Previewed sources keep running even when no output shows them.
  std::set<std::string>& wanted = renderer_->wanted_sources();
  on_air_sources_ = wanted;
  {
    std::lock_guard lock(engine_->preview_keys_mutex);
    wanted.insert(engine_->preview_keys.begin(), engine_->preview_keys.end());
    previews_synced_ = !engine_->preview_keys.empty();
  }
  if (engine_->players) engine_->players->sync_media(wanted, width, height);

  // Publish. The copies go into buffers no one else can see yet, so the lock is
  // held only to swap them in; readers see both pictures change together. A
  // picture the renderer left unchanged is the buffer already published; a
  // moving one is handed over by exchanging buffers instead of copying.
  const std::size_t bytes = std::size_t{width} * height * 4;
  const auto copy_pixels = [bytes](std::span<const std::uint8_t> from, std::vector<std::uint8_t>& to) {
    if (bytes == 0) return;
    if (from.size() == bytes) {
      std::memcpy(to.data(), from.data(), bytes);
    } else {
      // A renderer that did not draw at this size must not leave stale bytes.
      std::fill(to.begin(), to.end(), std::uint8_t{0});
      if (!from.empty()) std::memcpy(to.data(), from.data(), std::min(from.size(), bytes));
    }
  };
  // The render after a quiet spell (`quiet`) usually draws exactly what is
  // already published; such a picture is not published again, so the window
  // does not upload and draw an unchanged picture once a second. It is compared
  // where it was drawn, before any copy is made of it.
  bool any_new = false;
  const auto picture_of = [&](int index) -> StreamPicture {
    const StreamPicture& last = published_[static_cast<std::size_t>(index)];
    const bool have_last = last && last->size() == bytes;
    if (renderer_->unchanged(index) && have_last) return last;
    if (quiet && have_last) {
      const std::span<const std::uint8_t> drawn = renderer_->pixels(index);
      if (drawn.size() == bytes && std::memcmp(drawn.data(), last->data(), bytes) == 0) return last;
    }
    auto buffer = pool_.take(bytes);
    if (!renderer_->take_pixels(index, *buffer)) copy_pixels(renderer_->pixels(index), *buffer);
    any_new = true;
    return buffer;
  };
  published_[0] = picture_of(0);
  published_[1] = picture_of(1);
  StreamPicture old_screen = published_[0];
  StreamPicture old_stream = published_[1];
  if (any_new) {
    std::lock_guard lock(engine_->frames_mutex);
    engine_->frames.width = width;
    engine_->frames.height = height;
    std::swap(engine_->frames.screen_frame, old_screen);
    std::swap(engine_->frames.stream_frame, old_stream);
    ++engine_->frames.counter;
  }
  old_screen.reset();  // the previous pictures go back to the pool once unused
  old_stream.reset();

  const float draw_ms = static_cast<float>(clock_nanoseconds() - start_ns) / 1.0e6f;
  {
    std::lock_guard stats_lock(engine_->stats_mutex);
    // The first render seeds the average: from zero it would climb for twenty renders.
    float& average = engine_->stats.draw_ms;
    average = average > 0.0f ? 0.1f * draw_ms + 0.9f * average : draw_ms;
    std::lock_guard repaint_lock(engine_->repaint_mutex);
    if (any_new && engine_->repaint) engine_->repaint();
  }

  idle_ticks_ = 0;
  render_again_ = renderer_->animating();
  last_version_ = version;  // a change made after the version read shows at the next tick
}

void CompositorLoop::keep_previews_running() {
  if (!engine_->players || !canvas_size_) return;
  bool any = false;
  {
    std::lock_guard lock(engine_->preview_keys_mutex);
    any = !engine_->preview_keys.empty();
    // Nothing previewed now or at the last look: nothing to tell the players
    // (an idle tick allocates nothing).
    if (!any && !previews_synced_) return;
    preview_wanted_ = on_air_sources_;
    preview_wanted_.insert(engine_->preview_keys.begin(), engine_->preview_keys.end());
  }
  previews_synced_ = any;
  engine_->players->sync_media(preview_wanted_, canvas_size_->first, canvas_size_->second);
}

void CompositorLoop::feed_encoders(std::int64_t tick_ns) {
  StreamPicture picture;
  {
    std::lock_guard lock(engine_->frames_mutex);
    picture = engine_->frames.stream_frame;
  }
  std::lock_guard lock(engine_->sessions_mutex);
  auto& sessions = engine_->sessions;
  std::erase_if(sessions, [](const std::shared_ptr<EncoderSink>& s) { return !s->encoder_running(); });
  for (const auto& session : sessions) session->push_stream_frame(picture, tick_ns);
}

void CompositorLoop::measure_rate() {
  ++rate_window_ticks_;
  const std::int64_t now = clock_nanoseconds();
  const std::int64_t elapsed = now - rate_window_start_ns_;
  if (elapsed < kRateWindowNs) return;
  {
    std::lock_guard lock(engine_->stats_mutex);
    engine_->stats.fps = static_cast<float>(rate_window_ticks_ / (static_cast<double>(elapsed) / 1.0e9));
  }
  rate_window_start_ns_ = now;
  rate_window_ticks_ = 0;
}

// ---- The thread ----

CompositorThread::CompositorThread(std::shared_ptr<Control> control, std::thread thread)
    : control_(std::move(control)), thread_(std::move(thread)) {}

CompositorThread::~CompositorThread() { stop(); }

void CompositorThread::stop() {
  if (!control_) return;  // detached: it runs for the rest of the process
  {
    std::lock_guard lock(control_->mutex);
    control_->stop = true;
  }
  control_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CompositorThread::detach() {
  if (thread_.joinable()) thread_.detach();
  // The thread keeps its own share of the control block; without ours, nothing can stop it.
  control_.reset();
}

namespace {

void engine_thread(const SharedEngine& engine, const RendererFactory& factory,
                     const std::shared_ptr<CompositorThread::Control>& control) {
  name_this_thread("compositor");
  CompositorLoop loop(engine, factory ? factory() : make_fill_renderer());
  const TickSleeper sleep_until = [&control](std::int64_t deadline_ns) {
    std::unique_lock lock(control->mutex);
    for (;;) {
      if (control->stop) return;
      const std::int64_t left_ns = deadline_ns - clock_nanoseconds();
      if (left_ns <= 0) return;
      control->wake.wait_for(lock, std::chrono::nanoseconds(left_ns));
    }
  };
  for (;;) {
    {
      std::lock_guard lock(control->mutex);
      if (control->stop) return;
    }
    loop.tick(sleep_until);
  }
}

}  // namespace

CompositorStart start_compositor_thread(const SharedEngine& engine, EngineStartOptions options) {
  CompositorStart start;
  auto control = std::make_shared<CompositorThread::Control>();
  // The thread holds its own reference to the engine for as long as it runs.
  std::function<void()> body = [engine, factory = std::move(options.renderer), control] {
    engine_thread(engine, factory, control);
  };
  try {
    std::thread thread = options.launch ? options.launch(std::move(body)) : std::thread(std::move(body));
    start.thread = std::make_unique<CompositorThread>(std::move(control), std::move(thread));
  } catch (const std::system_error& e) {
    start.error = std::string("Vesperine could not start its picture engine (") + e.what() +
                  "). Close some other programs, or restart the computer, and start Vesperine again.";
  }
  return start;
}

EngineStartResult engine_start(const SharedEngine& engine, EngineStartOptions options) {
  CompositorStart start = start_compositor_thread(engine, std::move(options));
  if (!start.thread) return {false, std::move(start.error)};
  start.thread->detach();
  return {true, {}};
}

}  // namespace vesperine
