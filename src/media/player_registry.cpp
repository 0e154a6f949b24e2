/*
 * Turns the set of wanted source keys into running FFmpeg players and hands out their newest
 * pictures. sync_media compares that set with the map, start_player_locked builds a new entry
 * together with the inputs of its thread, and stop_player ends one. Entry and detached thread
 * share the frame slot, stop flag and process slot through shared pointers, so an entry can be
 * erased while its thread is still winding down. Once stop_all_media has run, no player starts
 * again.
 */
#include "media/player_registry.h"

#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "model/source_key.h"
#include "platform/clock.h"

namespace vesperine {
namespace {

class AudioEngineClipSound final : public ClipSoundTracks {
 public:
  explicit AudioEngineClipSound(std::shared_ptr<AudioEngine> audio) : audio_(std::move(audio)) {}
  void play_clip_sound(const std::string& track, const std::string& path, bool looping) override {
    // Without an engine both calls do nothing, so a video still plays, just silently.
    if (audio_) audio_->play_track(track, path, true, looping, 1.0f, 0.15f);
  }
  void stop_clip_sound(const std::string& track, float fade_s) override {
    if (audio_) audio_->stop_track(track, fade_s);
  }

 private:
  std::shared_ptr<AudioEngine> audio_;
};

}  // namespace

std::shared_ptr<ClipSoundTracks> clip_sound_of(std::shared_ptr<AudioEngine> audio) {
  return std::make_shared<AudioEngineClipSound>(std::move(audio));
}

std::pair<std::uint32_t, std::uint32_t> player_size(const std::string& key, std::uint32_t width,
                                                    std::uint32_t height) {
  const std::optional<SourceKey> source = SourceKey::parse(key);
  // Each side is raised on its own: 1280 x 720 becomes 1920 x 1080, and 2560 x 720 becomes 2560 x
  // 1080. Other keys, unparsable ones included, keep the requested size.
  if (source && source->is_screen_or_window())
    return {std::max<std::uint32_t>(width, 1920), std::max<std::uint32_t>(height, 1080)};
  return {width, height};
}

MediaPlayers::MediaPlayers(SharedFfmpegLocation ffmpeg_path, std::shared_ptr<ClipSoundTracks> sound,
                           CaptureInputBuilder input_builder)
    : ffmpeg_path_(std::move(ffmpeg_path)), sound_(std::move(sound)), input_builder_(std::move(input_builder)) {}

MediaPlayers::~MediaPlayers() { stop_all_media(); }

// Raises the flag before the kill, so the stop is already visible when FFmpeg's output ends. With
// an empty process slot the flag is all that tells the thread to finish. The wait blocks the
// caller until the process is gone; the thread itself is not joined.
void MediaPlayers::stop_player(PlayerEntry& entry) {
  entry.stop->store(true);
  std::lock_guard lock(entry.process->mutex);
  if (entry.process->process) {
    Process p = std::move(*entry.process->process);
    entry.process->process.reset();
    p.kill();
    p.wait();
  }
}

// The caller holds mutex_ and has made sure the key has no entry: emplace would keep the old one
// and drop the new, leaving a running player nobody can stop. A false return leaves players_
// unchanged, and sync_media tries again on its next call while the key is wanted.
bool MediaPlayers::start_player_locked(const std::string& key, std::uint32_t w, std::uint32_t h) {
  if (closing_.load()) return false;
  // A zero-sized player could never deliver a picture.
  if (w == 0 || h == 0) return false;
  const std::optional<SourceKey> source = SourceKey::parse(key);
  if (!source) return false;
  const auto ffmpeg = ffmpeg_path_ ? ffmpeg_path_->get() : std::nullopt;
  if (!ffmpeg) return false;

  CaptureThreadInputs in;
  in.ffmpeg = *ffmpeg;
  in.key = key;
  in.width = w;
  in.height = h;
  in.filter = player_filter(w, h);
  in.draw_mouse = show_mouse_pointer_.load();
  in.input_builder = input_builder_;
  std::optional<std::string> sound_track;
  if (source->kind == SourceKey::Kind::Capture) {
    in.capture = true;
    in.capture_id = source->text;
  } else {
    in.attempts.push_back(video_attempt(source->text, source->looping));
    if (source->sound) {
      sound_track = sound_track_name(key);
      // Sound starts before the thread exists, which is why the catch block below has to stop it
      // again.
      if (sound_) sound_->play_clip_sound(*sound_track, source->text, source->looping);
    }
  }

  PlayerEntry entry;
  entry.sound_track = sound_track;
  // Fresh objects for each start: an earlier thread of the same key that is still ending keeps its
  // own slot and its own raised flag, and cannot publish into this player.
  entry.frame = in.frame = std::make_shared<FrameSlot>();
  entry.stop = in.stop = std::make_shared<std::atomic<bool>>(false);
  entry.process = in.process = std::make_shared<ProcessSlot>();
  in.errors = errors_;
  {
    // Clear the old text before the thread starts; done later, this could wipe out an error the
    // new player had just recorded.
    std::lock_guard lock(errors_->mutex);
    errors_->texts.erase(key);
  }
  try {
    std::thread(capture_thread, std::move(in)).detach();
  } catch (const std::system_error&) {
    // No thread: leave no entry behind that nobody would ever release.
    if (sound_track && sound_) sound_->stop_clip_sound(*sound_track, kDropFadeS);
    return false;
  }
  entry.started = entry.last_wanted = clock_seconds();
  entry.width = w;
  entry.height = h;
  players_.emplace(key, std::move(entry));
  return true;
}

void MediaPlayers::sync_media(const std::set<std::string>& wanted, std::uint32_t width, std::uint32_t height) {
  const double now = clock_seconds();
  std::lock_guard lock(mutex_);
  for (const auto& key : wanted) {
    // Keys that name no source are never started.
    if (!SourceKey::parse(key)) continue;
    const auto [w, h] = player_size(key, width, height);
    if (auto it = players_.find(key); it != players_.end()) {
      if (it->second.width == w && it->second.height == h) {
        it->second.last_wanted = now;
        continue;
      }
      // The size is fixed in the filter and thread inputs, so a new size needs a new player. Its
      // frame slot starts empty, and latest_frame gives null until the first picture arrives.
      stop_player(it->second);
      // Must come before the restart, which reuses the same track name; afterwards it would fade
      // out the new sound.
      if (it->second.sound_track && sound_) sound_->stop_clip_sound(*it->second.sound_track, kRestartFadeS);
      players_.erase(it);
    }
    start_player_locked(key, w, h);
  }
  // Keys are collected first because erasing inside the loop would invalidate its iterator. A key
  // last wanted at 10.0 s survives a call at 11.5 s and is stopped by the first call after that.
  std::vector<std::string> stale;
  for (const auto& [key, entry] : players_)
    if (!wanted.count(key) && now - entry.last_wanted > kUnwantedGraceS) stale.push_back(key);
  for (const auto& key : stale) {
    auto node = players_.extract(key);
    stop_player(node.mapped());
    if (node.mapped().sound_track && sound_) sound_->stop_clip_sound(*node.mapped().sound_track, kDropFadeS);
  }
}

SharedFrame MediaPlayers::latest_frame(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = players_.find(key);
  if (it == players_.end()) return nullptr;
  std::lock_guard slot_lock(it->second.frame->mutex);
  return it->second.frame->frame;
}

// Seconds since the start while the first picture is outstanding. No value means either no player
// or a picture already there.
std::optional<double> MediaPlayers::waiting_for_frame(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = players_.find(key);
  if (it == players_.end()) return std::nullopt;
  std::lock_guard slot_lock(it->second.frame->mutex);
  if (it->second.frame->frame) return std::nullopt;
  return clock_seconds() - it->second.started;
}

// Takes only the error lock, so it is not held up while stop_player waits for a process under the
// registry lock.
std::optional<std::string> MediaPlayers::media_error(const std::string& key) const {
  std::lock_guard lock(errors_->mutex);
  auto it = errors_->texts.find(key);
  if (it == errors_->texts.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> MediaPlayers::media_errors() const {
  std::lock_guard lock(errors_->mutex);
  return errors_->texts;
}

void MediaPlayers::stop_media(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (auto node = players_.extract(key)) stop_player(node.mapped());
  }
  std::lock_guard lock(errors_->mutex);
  errors_->texts.erase(key);
}

void MediaPlayers::stop_all_media() {
  // Set before taking the lock: a sync_media under way on another thread then starts no more
  // players, and those it has already added are in the map by the time the lock is ours.
  closing_.store(true);
  std::lock_guard lock(mutex_);
  for (auto& [key, entry] : players_) stop_player(entry);
  players_.clear();
}

std::optional<ProcessId> MediaPlayers::player_pid(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = players_.find(key);
  if (it == players_.end()) return std::nullopt;
  std::lock_guard slot_lock(it->second.process->mutex);
  if (!it->second.process->process) return std::nullopt;
  return it->second.process->process->pid();
}

std::size_t MediaPlayers::player_count() const {
  std::lock_guard lock(mutex_);
  return players_.size();
}

}  // namespace vesperine
