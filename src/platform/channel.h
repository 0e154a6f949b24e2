// A small multi-producer, single-consumer channel between threads: bounded (a
// fixed number of items) or unbounded. The sound engine's threads use it (decoded
// chunks from a track reader to the mixer, stream blocks from the mixer to each
// encoder, device commands to the "audio-devices" thread), and so does each
// encoder session (the stream pictures on their way to FFmpeg).
// The same on every platform (standard mutexes and condition variables);
// nothing left for Windows.
//
// Closing follows ownership: when every Sender is gone the receiver sees
// Closed once the queued items are taken; when the Receiver is gone every send
// fails with Closed and queued items are released at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vesperine {

enum class SendStatus { Sent, Full, Closed };
enum class RecvStatus { Received, Empty, Closed };

namespace channel_detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}
  // immutable after construction
  const std::size_t capacity;  // 0 = unbounded
  // guarded by mutex
  std::mutex mutex;
  std::condition_variable readable;  // an item arrived or the last sender left
  std::condition_variable writable;  // room appeared or the receiver left
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;

  bool full() const { return capacity != 0 && items.size() >= capacity; }
};

}  // namespace channel_detail

template <class T>
struct ChannelEnds;
template <class T>
ChannelEnds<T> make_channel(std::size_t capacity);

template <class T>
class Sender {
 public:
  Sender() = default;  // an empty sender: every send fails with Closed
  Sender(const Sender& o) : state_(o.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { release(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Items waiting now (a snapshot; the receiver may take some at once).
  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  // Never waits: a full channel answers Full and the item is not taken.
  SendStatus try_send(T item) {
    if (!state_) return SendStatus::Closed;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return SendStatus::Closed;
      if (state_->full()) return SendStatus::Full;
      state_->items.push_back(std::move(item));
    }
    state_->readable.notify_one();
    return SendStatus::Sent;
  }

  // Waits while the channel is full; false when the receiver is gone.
  bool send(T item) {
    if (!state_) return false;
    {
      std::unique_lock lock(state_->mutex);
      state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
      if (!state_->receiver_alive) return false;
      state_->items.push_back(std::move(item));
    }
    state_->readable.notify_one();
    return true;
  }

 private:
  friend ChannelEnds<T> make_channel<T>(std::size_t);
  explicit Sender(std::shared_ptr<channel_detail::State<T>> s) : state_(std::move(s)) {}

  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->readable.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;  // an empty receiver: always Closed
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // Never waits. Closed only once every sender is gone and nothing is queued.
  RecvStatus try_recv(T& out) {
    if (!state_) return RecvStatus::Closed;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) return state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
      out = std::move(state_->items.front());
      state_->items.pop_front();
    }
    state_->writable.notify_one();
    return RecvStatus::Received;
  }

  // Waits for an item; nothing when every sender is gone and nothing is queued.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::optional<T> out;
    {
      std::unique_lock lock(state_->mutex);
      state_->readable.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
      if (state_->items.empty()) return std::nullopt;
      out.emplace(std::move(state_->items.front()));
      state_->items.pop_front();
    }
    state_->writable.notify_one();
    return out;
  }

  // As recv, giving up after the timeout with status Empty.
  template <class Rep, class Period>
  RecvStatus recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return RecvStatus::Closed;
    {
      std::unique_lock lock(state_->mutex);
      if (!state_->readable.wait_for(lock, timeout,
                                     [&] { return !state_->items.empty() || state_->senders == 0; }))
        return RecvStatus::Empty;
      if (state_->items.empty()) return RecvStatus::Closed;
      out = std::move(state_->items.front());
      state_->items.pop_front();
    }
    state_->writable.notify_one();
    return RecvStatus::Received;
  }

  // True once every sender is gone and nothing is left to take.
  bool closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->items.empty();
  }

  // Items waiting now (a snapshot; other threads may change it at once).
  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  friend ChannelEnds<T> make_channel<T>(std::size_t);
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> s) : state_(std::move(s)) {}

  void release() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
    }
    state_->writable.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
struct ChannelEnds {
  Sender<T> sender;
  Receiver<T> receiver;
};

// capacity 0 makes an unbounded channel.
template <class T>
ChannelEnds<T> make_channel(std::size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>(capacity);
  return ChannelEnds<T>{Sender<T>(state), Receiver<T>(state)};
}

template <class T>
ChannelEnds<T> make_unbounded_channel() {
  return make_channel<T>(0);
}

}  // namespace vesperine
