#include "audio/tracks.h"

#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/audio_engine.h"
#include "platform/thread_name.h"

namespace vesperine {

std::optional<Process> kill_decoder(DecoderSlot& slot) {
  std::optional<Process> process;
  std::lock_guard lock(slot.mutex);
  process.swap(slot.process);
  if (process) process->kill();
  return process;
}

float fade_step(float fade_s) {
  // Also catches a fade that is not a number.
  if (!(fade_s >= 0.01f)) fade_s = 0.01f;
  return 1.0f / (fade_s * static_cast<float>(kSampleRate));
}

std::vector<std::string> decoder_arguments(const std::string& path, bool looping) {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  if (looping) {
    args.push_back("-stream_loop");
    args.push_back("-1");
  }
  // "file:" makes FFmpeg open the path as a local file even when it starts with
  // "-" or looks like a protocol ("concat:", "tcp:").
  args.push_back("-i");
  args.push_back("file:" + path);
  for (const char* a : {"-vn", "-f", "f32le", "-ac", "2", "-ar", "48000", "pipe:1"}) args.push_back(a);
  return args;
}

SoundChunk samples_from_bytes(const unsigned char* bytes, std::size_t count) {
  SoundChunk out(count / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char* p = bytes + i * 4;
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    out[i] = std::isfinite(v) ? v : 0.0f;
  }
  return out;
}

void track_reader(Sender<SoundChunk> chunks, std::shared_ptr<std::atomic<bool>> stop, UniqueFd pipe) {
  name_this_thread("track-reader");
  std::vector<unsigned char> buffer(kTrackChunkBytes);
  bool failed = false;
  for (;;) {
    if (stop->load()) break;
    std::size_t got = 0;
    while (got < buffer.size()) {
      const long r = read_some(pipe.get(), buffer.data() + got, buffer.size() - got);
      if (r > 0) {
        got += static_cast<std::size_t>(r);
      } else {
        failed = r < 0;
        break;
      }
    }
    if (got < 4) break;
    if (!chunks.send(samples_from_bytes(buffer.data(), got))) break;
    if (got < buffer.size()) break;
  }
  if (failed) {
    // The track ends here, like at the end of the file; the decoder may still be
    // writing, so read on and discard until it is done rather than leave it
    // blocked on a full pipe.
    chunks = Sender<SoundChunk>{};
    while (!stop->load() && read_some(pipe.get(), buffer.data(), buffer.size()) > 0) {
    }
  }
}

void AudioEngine::play_track(const std::string& name, const std::string& path, bool is_media, bool looping,
                             float gain, float fade_in_s) {
  // A track cut at once: no fade, no report. It is taken out of the table
  // under the lock; its decoder is killed and waited for only after the lock
  // is released. Killing wakes the decoder, which may take this CPU at once to
  // tear itself down, and the mixer needs the table's lock every block.
  std::vector<Process> killed;
  const auto cut = [&](std::map<std::string, Track>::node_type node) {
    if (node.empty()) return;
    node.mapped().stop->store(true);
    // Killed before the track's channel goes: the reader's pending read then ends at once.
    if (auto p = kill_decoder(*node.mapped().process)) killed.push_back(std::move(*p));
  };
  const auto reap = [&] {
    for (Process& p : killed) p.wait();
    killed.clear();
  };

  std::map<std::string, Track>::node_type old;
  {
    std::lock_guard lock(tracks_mutex);
    old = tracks.extract(name);
  }
  cut(std::move(old));
  reap();

  const std::optional<std::filesystem::path> program = ffmpeg_path ? ffmpeg_path->get() : std::nullopt;
  if (!program) return;

  auto [sender, receiver] = make_channel<SoundChunk>(kTrackChannelChunks);
  Track track;
  track.chunks = std::move(receiver);

  std::vector<std::string> argv = {program->string()};
  for (std::string& a : decoder_arguments(path, looping)) argv.push_back(std::move(a));
  SpawnOptions options;
  options.stdout_mode = Stdio::Pipe;
  options.die_with_parent = true;  // a decoder must not outlive the program
  SpawnResult spawned = spawn_process(argv, options);
  if (spawned.ok()) {
    UniqueFd out = spawned.process->take_stdout();
    {
      std::lock_guard lock(track.process->mutex);
      track.process->process = std::move(spawned.process);
    }
    try {
      std::thread(track_reader, sender, track.stop, std::move(out)).detach();
    } catch (const std::system_error&) {
      // No reader: the decoder must not run on unread. The track then ends at once.
      if (auto p = kill_decoder(*track.process)) p->wait();
    }
  }
  // Without a decoder or a reader the channel closes now, and the mixer reports
  // the track as finished after 0 seconds.
  sender = Sender<SoundChunk>{};

  track.target = gain;
  track.gain = fade_in_s > 0.0f ? 0.0f : gain;
  track.step = fade_step(fade_in_s);
  track.is_media = is_media;

  std::map<std::string, Track>::node_type replaced;
  {
    std::lock_guard lock(tracks_mutex);
    replaced = tracks.extract(name);  // another play_track of this name got in between
    tracks.emplace(name, std::move(track));
  }
  cut(std::move(replaced));
  reap();
}

}  // namespace vesperine
