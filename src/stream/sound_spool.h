// Where a recording keeps the sound its FFmpeg has not taken yet: every block,
// in order, however far behind FFmpeg is. The newest blocks stay in memory up
// to a limit (minutes of sound); past it they go to a file of their own, which
// is removed with the spool. Sound is small (384 KB a second), so a file
// holds hours of it.
//
// Two threads use it: the keeper pushes (it empties the sink's channel at
// once, so the mixer never finds it full), the sender pops and writes to
// FFmpeg. Each has its own handle on the file, and the lock is held only to
// move a block or a count in or out, never across the file's reads and writes.
// The file is held (platform/file_in_use.h) while it exists, so the start's
// sweep of leftovers in another copy of the program leaves it alone. Taking
// the hold waits while such a sweep has the file (a few calls, unless the
// machine is too busy to run them): the keeper may wait, since the sink's
// channel holds seconds of sound meanwhile and the mixer never waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/file_in_use.h"

namespace vesperine {

// Two minutes of sound in memory (about 46 MB) before the file.
inline constexpr std::size_t kSpoolMemoryBlocks = 12'000;

// The spool's file beside its recording: "‹recording›.sound-part".
std::filesystem::path spool_file_of(const std::filesystem::path& recording);
// True for a name only the spool gives a file: a recording's own name
// (is_recording_name, model/file_names.h) with ".sound-part" after it.
bool is_spool_file_name(std::string_view name);
// Removes the spool files a program that was ended without cleaning up (a
// crash, a power cut) left in `folder`, and nothing else: never a file a
// spool still holds, a folder or a link; how many went.
std::size_t remove_spool_leftovers(const std::filesystem::path& folder);

class SoundSpool {
 public:
  // `file`: where blocks past `memory_blocks` go; made only when needed.
  SoundSpool(std::filesystem::path file, std::size_t memory_blocks = kSpoolMemoryBlocks);
  ~SoundSpool();
  SoundSpool(const SoundSpool&) = delete;
  SoundSpool& operator=(const SoundSpool&) = delete;

  // The keeper: keeps the block after every one before it. False when it
  // could not be kept (the memory is full and the file cannot be written):
  // that block is lost. Blocks pushed after abandon() are dropped (true).
  bool push(const SoundBlock& block);
  // The keeper: no more blocks come; the sender takes what is kept, then ends.
  void close();

  enum class Pop { Block, Empty, Ended };
  // The sender: the oldest block kept into `samples`; waits up to `wait` for
  // one. Ended once closed and every block is taken, or abandoned. A block
  // the file cannot give back is given as silence (`unreadable` counts them)
  // rather than leave the sound short of the pictures.
  Pop pop(std::vector<float>& samples, std::chrono::milliseconds wait);
  // The sender: FFmpeg takes nothing more; what is kept and comes later is dropped.
  void abandon();

  std::uint64_t waiting_blocks() const;  // kept, not yet taken
  std::uint64_t unreadable_blocks() const;

 private:
  // immutable after construction
  const std::filesystem::path path_;
  const std::size_t memory_blocks_;
  // keeper only
  FileHold hold_;  // on the file while it exists; its blocks are written through it
  // sender only
  std::ifstream in_;
  std::uint64_t in_generation_ = 0;  // the file_generation_ in_ was opened at
  std::vector<char> bytes_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // guarded by mutex_: blocks in memory are always older than those in the
  // file; the file's blocks [file_read_, file_written_) are still to be taken
  std::deque<SoundBlock> memory_;
  std::uint64_t file_written_ = 0;
  std::uint64_t file_read_ = 0;
  // Counts the times the keeper started the file afresh: the sender opens it
  // again then, since the name may have been given a new file meanwhile.
  std::uint64_t file_generation_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
  bool file_made_ = false;
  std::uint64_t unreadable_ = 0;
};

}  // namespace vesperine
