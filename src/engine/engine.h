// The engine block: the one object shared by the main window (UI thread) and
// the "compositor" thread. It holds what is on air, the two pictures last drawn
// from it, the encoder sessions fed with the stream picture, and the services
// the renderer needs from its neighbours.
//
// Lock order. Every lock below is held only to copy a value in or out or to
// apply one change; nothing is drawn, encoded or waited for under any of them.
// Locks held at the same time are always taken in this order:
//   sessions_mutex -> a session's own locks (inside encoder_running and
//                     push_stream_frame: status -> its sound's left-out
//                     times; picture sender -> pacing)
//   stats_mutex    -> repaint_mutex
// live_mutex, frames_mutex and preview_keys_mutex are always taken alone.
// The main window takes the block's locks one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/services.h"
#include "model/records.h"

namespace vesperine {

// The published pictures. Both buffers are width x height x 4 RGBA bytes and
// change together with counter, width and height. A published buffer is never
// written again while anyone holds a reference to it.
struct Frames {
  StreamPicture screen_frame;  // output 0, the in-church screen
  StreamPicture stream_frame;  // output 1, the stream picture
  std::uint64_t counter = 0;   // 0 until the first publish, +1 per publish
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct RenderStats {
  float fps = 0.0f;      // compositor ticks per second
  float draw_ms = 0.0f;  // smoothed time of one render
};

// The services the block holds for the renderer and the encoders. The app shell
// builds them in this order: the FFmpeg location, the sound engine with it,
// the player registry with both, the picture cache. Any may be null in tests.
struct EngineServices {
  SharedFfmpegLocation ffmpeg_path;  // the same object the sound engine and players hold
  std::shared_ptr<AudioEngine> sound;
  std::shared_ptr<MediaPlayersService> players;
  std::shared_ptr<PictureCacheService> pictures;
};

// Asks the GUI to draw a new frame; called by the compositor thread after each publish.
using RepaintRequest = std::function<void()>;

struct Engine {
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Releases the members in declaration order (the reverse of C++'s default),
  // so the live state and pictures go before the sessions and the services.
  ~Engine();

  // guarded by live_mutex. Written by the update operations (one change per
  // critical section, each raising version); copied whole by engine_snapshot.
  mutable std::mutex live_mutex;
  LiveState live;

  // guarded by frames_mutex. Written by the compositor thread only; read by the
  // main window (textures, snapshots) and the compositor thread (encoders).
  mutable std::mutex frames_mutex;
  Frames frames;

  // guarded by sessions_mutex. Appended by whoever starts an encoder session;
  // removed only by the compositor thread, once the session stops running.
  mutable std::mutex sessions_mutex;
  std::vector<std::shared_ptr<EncoderSink>> sessions;

  // Set at construction and never reseated; each service carries its own locks.
  std::shared_ptr<MediaPlayersService> players;
  std::shared_ptr<PictureCacheService> pictures;
  std::shared_ptr<AudioEngine> sound;
  SharedFfmpegLocation ffmpeg_path;

  // guarded by repaint_mutex. Set once by the app shell before the compositor
  // thread starts; called by the compositor thread after each publish.
  mutable std::mutex repaint_mutex;
  RepaintRequest repaint;

  // guarded by preview_keys_mutex. Replaced whole by the main window every
  // frame; read by the compositor thread every tick.
  mutable std::mutex preview_keys_mutex;
  std::set<std::string> preview_keys;

  // guarded by stats_mutex. Written by the compositor thread; read by the status bar.
  mutable std::mutex stats_mutex;
  RenderStats stats;
};

using SharedEngine = std::shared_ptr<Engine>;

// Builds the block: both pictures zero-filled at the live state's canvas size,
// counter 0, no sessions, no repaint handle, no previews, stats zero. A null
// services.ffmpeg_path gets a fresh location holding no path.
SharedEngine engine_new(LiveState initial, EngineServices services = {});

// A deep, consistent copy of what is on air: all of every update or none of it.
LiveState engine_snapshot(const Engine& engine);
// The same copy into an existing state, reusing its storage (the compositor
// thread copies every render and should not allocate when nothing grew).
void engine_snapshot_into(const Engine& engine, LiveState& out);
std::uint64_t engine_version(const Engine& engine);

// The single entry point for changes to what is on air: takes the live-state
// lock, applies the change, raises version by one, releases the lock. The
// change receives the LiveState for writing and must only assign values.
template <class Change>
void engine_update(Engine& engine, Change&& change) {
  std::lock_guard lock(engine.live_mutex);
  std::forward<Change>(change)(engine.live);
  ++engine.live.version;  // wraps around at 2^64 by design
}

// The published pictures as they stand (references, not copies).
Frames engine_frames(const Engine& engine);
RenderStats engine_stats(const Engine& engine);

// The compositor thread feeds a new session the stream picture from its next
// tick on, and drops it once encoder_running reports false.
void engine_add_session(Engine& engine, std::shared_ptr<EncoderSink> session);
std::size_t engine_session_count(const Engine& engine);
// Replaces the whole set of sources whose live previews the main window shows.
void engine_set_preview_keys(Engine& engine, std::set<std::string> keys);
void engine_set_repaint(Engine& engine, RepaintRequest repaint);

}  // namespace vesperine
