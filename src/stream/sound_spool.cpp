#include "stream/sound_spool.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "model/file_names.h"
#include "platform/file_in_use.h"
#include "platform/text_path.h"

namespace vesperine {

namespace {

constexpr std::size_t kBlockBytes = kBlockSamples * sizeof(float);
constexpr std::string_view kSpoolSuffix = ".sound-part";

}  // namespace

std::filesystem::path spool_file_of(const std::filesystem::path& recording) {
  std::filesystem::path file = recording;
  file += std::string(kSpoolSuffix);
  return file;
}

bool is_spool_file_name(std::string_view name) {
  return name.ends_with(kSpoolSuffix) && is_recording_name(name.substr(0, name.size() - kSpoolSuffix.size()));
}

std::size_t remove_spool_leftovers(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_spool_file_name(utf8_of(it->path().filename()))) continue;
    // Only a plain file nobody holds: another copy of the program may still
    // be handing a running recording's sound over from it. Never a folder,
    // nor a link or what it points at.
    if (remove_unless_in_use(it->path()) == Removal::Removed) ++removed;
  }
  return removed;
}

SoundSpool::SoundSpool(std::filesystem::path file, std::size_t memory_blocks)
    : path_(std::move(file)), memory_blocks_(memory_blocks), bytes_(kBlockBytes) {
  // Unbuffered: the file is started again from its beginning once drained, and
  // a reader's buffer would still hold what was there before.
  in_.rdbuf()->pubsetbuf(nullptr, 0);
}

SoundSpool::~SoundSpool() {
  in_.close();
  hold_.release();  // while it is held, Windows lets nobody remove it, the spool included
  if (file_made_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

bool SoundSpool::push(const SoundBlock& block) {
  if (!block || block->size() != kBlockSamples) return true;
  std::uint64_t index = 0;
  bool restart = false;
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return true;
    const bool file_drained = file_read_ == file_written_;
    if (file_drained && memory_.size() < memory_blocks_) {
      memory_.push_back(block);
      changed_.notify_all();
      return true;
    }
    // Past the memory's limit, and after anything already in the file: order is kept.
    if (file_drained && file_written_ > 0) {
      file_written_ = file_read_ = 0;
      ++file_generation_;
      restart = true;
    }
    index = file_written_;
  }
  if (!hold_ || restart) {
    // Held for as long as it exists, so a start's sweep in another copy of the
    // program never takes it; taken again on each start afresh, since the name
    // may have been given a new file meanwhile, and kept when that fails: the
    // file is still written.
    if (FileHold fresh = FileHold::take(path_)) {
      hold_ = std::move(fresh);
      file_made_ = true;
    }
    // Written through the hold only: what it refused at that name (a link, a
    // folder) is not the spool's file, and what it points at is not either.
    if (!hold_ || !hold_.truncate()) return false;
  }
  if (!hold_.write_at(index * kBlockBytes, block->data(), kBlockBytes)) return false;
  {
    std::lock_guard lock(mutex_);
    ++file_written_;
  }
  changed_.notify_all();
  return true;
}

void SoundSpool::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

void SoundSpool::abandon() {
  std::deque<SoundBlock> dropped;  // let go of outside the lock
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    dropped.swap(memory_);
  }
  changed_.notify_all();
}

SoundSpool::Pop SoundSpool::pop(std::vector<float>& samples, std::chrono::milliseconds wait) {
  std::uint64_t index = 0, generation = 0;
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait,
                      [&] { return abandoned_ || closed_ || !memory_.empty() || file_read_ < file_written_; });
    if (abandoned_) return Pop::Ended;
    if (!memory_.empty()) {
      const SoundBlock block = std::move(memory_.front());
      memory_.pop_front();
      lock.unlock();
      samples.assign(block->begin(), block->end());
      return Pop::Block;
    }
    if (file_read_ == file_written_) return closed_ ? Pop::Ended : Pop::Empty;
    index = file_read_;
    generation = file_generation_;
  }
  if (in_.is_open() && generation != in_generation_) in_.close();
  if (!in_.is_open()) {
    in_.open(path_, std::ios::binary);
    in_generation_ = generation;
  }
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(index * kBlockBytes));
  in_.read(bytes_.data(), static_cast<std::streamsize>(kBlockBytes));
  samples.resize(kBlockSamples);
  const bool read = static_cast<bool>(in_);
  if (read) {
    std::memcpy(samples.data(), bytes_.data(), kBlockBytes);
  } else {
    std::fill(samples.begin(), samples.end(), 0.0f);
  }
  {
    std::lock_guard lock(mutex_);
    // Taken only now: until then the keeper must not start the file again.
    ++file_read_;
    if (!read) ++unreadable_;
  }
  return Pop::Block;
}

std::uint64_t SoundSpool::waiting_blocks() const {
  std::lock_guard lock(mutex_);
  return memory_.size() + (file_written_ - file_read_);
}

std::uint64_t SoundSpool::unreadable_blocks() const {
  std::lock_guard lock(mutex_);
  return unreadable_;
}

}  // namespace vesperine
