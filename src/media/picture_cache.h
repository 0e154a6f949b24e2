// Decoded picture files by path. The drawing path never waits for a decode: the
// first request enters the path and queues it for a small pool of loader
// threads; later requests find the picture. Entries are brought back toward 32
// by dropping the oldest loaded ones that nobody asked for in the last 5 s.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/services.h"
#include "media/image_decode.h"

namespace vesperine {

class PictureCache final : public PictureCacheService {
 public:
  static constexpr std::size_t kSoftEntryLimit = 32;
  static constexpr std::size_t kEvictBatch = 16;
  static constexpr double kKeepRecentS = 5.0;
  static constexpr std::size_t kDefaultLoaders = 3;

  explicit PictureCache(std::size_t loader_threads = kDefaultLoaders, PictureLimits limits = {});
  ~PictureCache() override;
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  CachedImage cached_image(const std::string& path) override;

  // For tests and benchmarks.
  std::size_t entry_count() const;
  // Waits until no path is queued or being decoded; false on time-out.
  bool wait_until_idle(std::chrono::milliseconds timeout) const;

 private:
  struct CachedPicture {
    bool loaded = false;
    SharedFrame picture;
    double last_used = 0;
  };

  void loader_loop();
  void evict_locked(double now);

  // immutable after construction
  PictureLimits limits_;

  // guarded by mutex_
  mutable std::mutex mutex_;
  mutable std::condition_variable work_cv_;
  mutable std::condition_variable idle_cv_;
  std::unordered_map<std::string, CachedPicture> entries_;
  std::deque<std::string> queue_;
  std::size_t decoding_ = 0;
  bool closing_ = false;

  // owned by the constructing thread; joined by the destructor
  std::vector<std::thread> loaders_;
};

}  // namespace vesperine
