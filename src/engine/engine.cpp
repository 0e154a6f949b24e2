/*
 * Builds the shared block, gives out copies of its guarded members and takes it apart at the end.
 * Each accessor holds the one mutex of its member just for a copy, swap or append, so the UI and
 * compositor threads block each other only briefly.
 */
#include "engine/engine.h"

namespace vesperine {

// Takes none of the mutexes: the last SharedEngine is gone by now, so no other thread can reach
// the members through one.
Engine::~Engine() {
  // Let go of the pictures and the sessions before the services they were fed
  // from or report to; the live state owns nothing shared, so it may go last.
  frames = Frames{};
  sessions.clear();
  players.reset();
  pictures.reset();
  sound.reset();
  ffmpeg_path.reset();
  repaint = nullptr;
  preview_keys.clear();
}

SharedEngine engine_new(LiveState initial, EngineServices services) {
  auto engine = std::make_shared<Engine>();
  engine->ffmpeg_path = services.ffmpeg_path ? std::move(services.ffmpeg_path)
                                             : std::make_shared<FfmpegLocation>();
  engine->sound = std::move(services.sound);
  const std::uint32_t width = initial.canvas.width;
  const std::uint32_t height = initial.canvas.height;
  // Widening first keeps the product out of 32-bit arithmetic; 1920 x 1080 gives 8,294,400 bytes.
  const std::size_t bytes = std::size_t{width} * height * 4;
  engine->frames.screen_frame = std::make_shared<const std::vector<std::uint8_t>>(bytes, 0);
  engine->frames.stream_frame = std::make_shared<const std::vector<std::uint8_t>>(bytes, 0);
  engine->frames.counter = 0;
  engine->frames.width = width;
  engine->frames.height = height;
  engine->players = std::move(services.players);
  engine->pictures = std::move(services.pictures);
  engine->live = std::move(initial);
  return engine;
}

LiveState engine_snapshot(const Engine& engine) {
  std::lock_guard lock(engine.live_mutex);
  return engine.live;
}

void engine_snapshot_into(const Engine& engine, LiveState& out) {
  std::lock_guard lock(engine.live_mutex);
  out = engine.live;
}

std::uint64_t engine_version(const Engine& engine) {
  std::lock_guard lock(engine.live_mutex);
  return engine.live.version;
}

// The returned copy shares ownership of both buffers, so FrameBufferPool can't hand them out for
// writing while the caller keeps it.
Frames engine_frames(const Engine& engine) {
  std::lock_guard lock(engine.frames_mutex);
  return engine.frames;
}

RenderStats engine_stats(const Engine& engine) {
  std::lock_guard lock(engine.stats_mutex);
  return engine.stats;
}

void engine_add_session(Engine& engine, std::shared_ptr<EncoderSink> session) {
  // Null sessions are kept out here, so the list holds only real ones.
  if (!session) return;
  std::lock_guard lock(engine.sessions_mutex);
  engine.sessions.push_back(std::move(session));
}

std::size_t engine_session_count(const Engine& engine) {
  std::lock_guard lock(engine.sessions_mutex);
  return engine.sessions.size();
}

void engine_set_preview_keys(Engine& engine, std::set<std::string> keys) {
  std::set<std::string> old;
  {
    std::lock_guard lock(engine.preview_keys_mutex);
    // Two constant-time swaps: the first empties preview_keys into `old`, the second moves the new
    // set in.
    old.swap(engine.preview_keys);
    engine.preview_keys.swap(keys);
  }
  // `old` is freed here, outside the lock.
}

void engine_set_repaint(Engine& engine, RepaintRequest repaint) {
  std::lock_guard lock(engine.repaint_mutex);
  engine.repaint = std::move(repaint);
}

}  // namespace vesperine
