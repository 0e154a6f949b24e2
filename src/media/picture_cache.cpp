#include "media/picture_cache.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "platform/text_path.h"
#include "platform/thread_name.h"

namespace vesperine {

PictureCache::PictureCache(std::size_t loader_threads, PictureLimits limits) : limits_(limits) {
  loader_threads = std::max<std::size_t>(loader_threads, 1);
  // Each loader names itself; the cache is handed out only once all have, so
  // whoever looks at the threads sees them named. A mutex and a condition, not
  // std::latch: the Windows build's latch (atomic waits without a futex) can
  // miss its last count and leave the program frozen at start.
  std::mutex named_mutex;
  std::condition_variable named_cv;
  std::size_t named = 0;
  for (std::size_t i = 0; i < loader_threads; ++i) {
    loaders_.emplace_back([this, &named_mutex, &named_cv, &named] {
      name_this_thread("picture-loader");
      {
        // Notified under the lock: the waiting constructor (and these locals)
        // cannot be gone before the notification is made.
        std::lock_guard lock(named_mutex);
        ++named;
        named_cv.notify_all();
      }
      loader_loop();
    });
  }
  std::unique_lock lock(named_mutex);
  named_cv.wait(lock, [&] { return named == loader_threads; });
}

PictureCache::~PictureCache() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  work_cv_.notify_all();
  for (auto& t : loaders_) t.join();
}

CachedImage PictureCache::cached_image(const std::string& path) {
  std::unique_lock lock(mutex_);
  const double now = clock_seconds();
  if (auto it = entries_.find(path); it != entries_.end()) {
    it->second.last_used = now;
    if (!it->second.loaded) return {CachedImageState::Loading, nullptr};
    if (!it->second.picture) return {CachedImageState::Failed, nullptr};
    return {CachedImageState::Ready, it->second.picture};
  }
  if (entries_.size() >= kSoftEntryLimit) evict_locked(now);
  entries_.emplace(path, CachedPicture{false, nullptr, now});
  queue_.push_back(path);
  lock.unlock();
  work_cv_.notify_one();
  return {CachedImageState::Loading, nullptr};
}

void PictureCache::evict_locked(double now) {
  std::vector<std::pair<double, const std::string*>> candidates;
  for (const auto& [path, entry] : entries_)
    if (entry.loaded && now - entry.last_used > kKeepRecentS) candidates.emplace_back(entry.last_used, &path);
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (candidates.size() > kEvictBatch) candidates.resize(kEvictBatch);
  std::vector<std::string> doomed;
  for (const auto& c : candidates) doomed.push_back(*c.second);
  for (const auto& p : doomed) entries_.erase(p);
}

void PictureCache::loader_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (closing_) return;
    std::string path = std::move(queue_.front());
    queue_.pop_front();
    ++decoding_;
    lock.unlock();

    // Decoding and shrinking happen without the lock.
    auto decoded = load_picture_file(path_from_utf8(path), limits_);
    SharedFrame picture = decoded ? std::make_shared<const RgbaFrame>(std::move(*decoded)) : nullptr;

    lock.lock();
    --decoding_;
    if (auto it = entries_.find(path); it != entries_.end()) {
      it->second.picture = std::move(picture);
      it->second.loaded = true;
    }
    if (queue_.empty() && decoding_ == 0) idle_cv_.notify_all();
  }
}

std::size_t PictureCache::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool PictureCache::wait_until_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_for(lock, timeout, [&] { return queue_.empty() && decoding_ == 0; });
}

}  // namespace vesperine
