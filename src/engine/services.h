// What the picture engine needs of its neighbours: the FFmpeg location, decoded
// and captured frames, the picture-file cache and the running encoder sessions.
// The engine and the compositor only see these interfaces; the FFmpeg bridge
// implements them (players, picture cache, encoder sessions) and tests plug in
// fakes. The sound engine is held as an opaque shared reference.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vesperine {

class AudioEngine;  // the sound engine; defined by the audio module

// The FFmpeg program's location, shared by the engine block, the sound engine and
// the player registry. Read under a shared lock whenever a process is started;
// written when discovery finishes or the operator picks another program.
struct FfmpegLocation {
  // guarded by mutex
  mutable std::shared_mutex mutex;
  std::optional<std::filesystem::path> path;

  std::optional<std::filesystem::path> get() const {
    std::shared_lock lock(mutex);
    return path;
  }
  void set(std::optional<std::filesystem::path> p) {
    std::unique_lock lock(mutex);
    path = std::move(p);
  }
};
using SharedFfmpegLocation = std::shared_ptr<FfmpegLocation>;

// A picture as 8-bit R, G, B, A bytes, rows top to bottom, each row exactly
// width x 4 bytes. Shared frames are never changed after they are published.
struct RgbaFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};
using SharedFrame = std::shared_ptr<const RgbaFrame>;

// The stream picture handed to encoders: RGBA bytes of the session's picture size.
using StreamPicture = std::shared_ptr<const std::vector<std::uint8_t>>;

// The registry of FFmpeg players and captures, by source key ("v:..", "c:..").
class MediaPlayersService {
 public:
  virtual ~MediaPlayersService() = default;
  // Marks the wanted keys, starts what is missing, stops what has not been wanted for 1.5 s.
  virtual void sync_media(const std::set<std::string>& wanted, std::uint32_t width, std::uint32_t height) = 0;
  // Newest frame of the source, or null; neither starts nor keeps a player alive.
  virtual SharedFrame latest_frame(const std::string& key) const = 0;
};

// Decoded picture files by path; never blocks on loading.
enum class CachedImageState { Loading, Failed, Ready };
struct CachedImage {
  CachedImageState state = CachedImageState::Loading;
  SharedFrame picture;  // set when Ready
};
class PictureCacheService {
 public:
  virtual ~PictureCacheService() = default;
  virtual CachedImage cached_image(const std::string& path) = 0;
};

// What the compositor sees of one running encoder session (live or recording).
class EncoderSink {
 public:
  virtual ~EncoderSink() = default;
  // True while the session's phase is Starting or Live.
  virtual bool encoder_running() const = 0;
  // Offers the picture of the compositor tick that was due at `tick_ns` (the
  // program clock's nanoseconds); the session times it by that tick, not by
  // when the tick got to run. Never blocks, never copies.
  virtual void push_stream_frame(const StreamPicture& picture, std::int64_t tick_ns) = 0;
};

}  // namespace vesperine
