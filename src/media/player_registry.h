// The registry of players: one FFmpeg player per live source key ("v:LS:path"
// for a video file, "c:choice" for a capture). The compositor calls sync_media
// after every render; a player starts for every wanted key, restarts when the
// size it must deliver changes, and stops once its key has not been wanted for
// more than 1.5 s. A video with sound plays it as the sound track "media:" + key.
//
// Lock order: the registry lock first, then one of the FFmpeg location, the error
// map, one player's process slot or frame slot, or the sound engine's locks.
// Player threads never take the registry lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/services.h"
#include "media/player.h"

namespace vesperine {

// Where a video's sound goes. The sound engine implements it through its tracks;
// tests substitute a recorder.
class ClipSoundTracks {
 public:
  virtual ~ClipSoundTracks() = default;
  virtual void play_clip_sound(const std::string& track, const std::string& path, bool looping) = 0;
  virtual void stop_clip_sound(const std::string& track, float fade_s) = 0;
};

// The sound engine's tracks as clip sound (gain 1.0, 0.15 s fade-in).
std::shared_ptr<ClipSoundTracks> clip_sound_of(std::shared_ptr<AudioEngine> audio);

// The size a player of `key` runs at for W x H pictures (screens and windows at least 1920 x 1080).
std::pair<std::uint32_t, std::uint32_t> player_size(const std::string& key, std::uint32_t width, std::uint32_t height);

class MediaPlayers final : public MediaPlayersService {
 public:
  static constexpr double kUnwantedGraceS = 1.5;
  static constexpr float kRestartFadeS = 0.2f;
  static constexpr float kDropFadeS = 0.4f;

  MediaPlayers(SharedFfmpegLocation ffmpeg_path, std::shared_ptr<ClipSoundTracks> sound,
               CaptureInputBuilder input_builder = capture_input_args);
  ~MediaPlayers() override;
  MediaPlayers(const MediaPlayers&) = delete;
  MediaPlayers& operator=(const MediaPlayers&) = delete;

  void sync_media(const std::set<std::string>& wanted, std::uint32_t width, std::uint32_t height) override;
  SharedFrame latest_frame(const std::string& key) const override;
  std::optional<double> waiting_for_frame(const std::string& key) const;
  std::optional<std::string> media_error(const std::string& key) const;
  // Every source's error text, copied under the errors' lock (the status bar shows one).
  std::map<std::string, std::string> media_errors() const;
  void stop_media(const std::string& key);
  void stop_all_media();

  // The "Show mouse pointer" switch; applies to captures started afterwards.
  void set_show_mouse_pointer(bool on) { show_mouse_pointer_.store(on); }
  bool show_mouse_pointer() const { return show_mouse_pointer_.load(); }

  // The process id of the key's running FFmpeg, if any (for diagnostics and tests).
  std::optional<ProcessId> player_pid(const std::string& key) const;
  std::size_t player_count() const;

 private:
  struct PlayerEntry {
    std::optional<std::string> sound_track;
    std::shared_ptr<FrameSlot> frame;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<ProcessSlot> process;
    double last_wanted = 0;
    double started = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };

  static void stop_player(PlayerEntry& entry);
  // Starts a player for `key` at w x h; false when none can be made for it now.
  bool start_player_locked(const std::string& key, std::uint32_t w, std::uint32_t h);

  // immutable after construction
  const SharedFfmpegLocation ffmpeg_path_;
  const std::shared_ptr<ClipSoundTracks> sound_;
  const CaptureInputBuilder input_builder_;
  const SharedPlayerErrors errors_ = std::make_shared<PlayerErrors>();

  // atomics, read by any thread
  std::atomic<bool> closing_{false};
  std::atomic<bool> show_mouse_pointer_{true};

  // guarded by mutex_ (the registry lock)
  mutable std::mutex mutex_;
  std::map<std::string, PlayerEntry> players_;
};

}  // namespace vesperine
