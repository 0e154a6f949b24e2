#pragma once
// Stand-ins for the engine's neighbours: the player registry, the picture
// cache, an encoder session and a renderer whose motion the test controls.

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/output_renderer.h"

namespace vesperine::test {

class FakePlayers final : public MediaPlayersService {
 public:
  struct Call {
    std::set<std::string> wanted;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  void sync_media(const std::set<std::string>& wanted, std::uint32_t width, std::uint32_t height) override {
    std::lock_guard lock(mutex);
    calls.push_back({wanted, width, height});
  }
  SharedFrame latest_frame(const std::string&) const override { return nullptr; }
  std::vector<Call> snapshot() const {
    std::lock_guard lock(mutex);
    return calls;
  }

  mutable std::mutex mutex;
  std::vector<Call> calls;  // guarded by mutex
};

class FakePictures final : public PictureCacheService {
 public:
  CachedImage cached_image(const std::string&) override { return {}; }
};

class FakeSession final : public EncoderSink {
 public:
  bool encoder_running() const override { return running.load(); }
  void push_stream_frame(const StreamPicture& picture, std::int64_t tick_ns) override {
    std::lock_guard lock(mutex);
    ++pushes;
    last = picture;
    last_tick = tick_ns;
  }
  std::int64_t last_tick_ns() const {
    std::lock_guard lock(mutex);
    return last_tick;
  }
  int push_count() const {
    std::lock_guard lock(mutex);
    return pushes;
  }
  StreamPicture last_picture() const {
    std::lock_guard lock(mutex);
    return last;
  }

  std::atomic<bool> running{true};
  mutable std::mutex mutex;
  int pushes = 0;     // guarded by mutex
  StreamPicture last; // guarded by mutex
  std::int64_t last_tick = -1;  // guarded by mutex
};

// Draws each output in one colour taken from its background (as the stand-in
// renderer does), and lets the test say whether anything is moving and which
// sources each render draws.
class ScriptedRenderer final : public OutputRenderer {
 public:
  struct Script {
    std::atomic<bool> animating{false};
    std::atomic<int> renders{0};  // render_output calls for output 0
    std::atomic<int> resizes{0};
    std::mutex mutex;
    std::set<std::string> draws;  // guarded by mutex: source keys drawn each render
    std::vector<double> times;    // guarded by mutex: t of each render_output call
    std::function<void()> during_render;  // run inside each render_output of output 0
    std::atomic<int> first_byte{-1};      // when 0-255: output 0's first byte is drawn as this
  };
  explicit ScriptedRenderer(std::shared_ptr<Script> script) : script_(std::move(script)), fill_(make_fill_renderer()) {}

  void resize(std::uint32_t w, std::uint32_t h) override {
    ++script_->resizes;
    fill_->resize(w, h);
  }
  void begin_render() override {
    animating_ = false;
    fill_->begin_render();
  }
  void render_output(int index, const LiveState& live, double t_s, PictureCacheService* p,
                     MediaPlayersService* m) override {
    fill_->render_output(index, live, t_s, p, m);
    if (index == 0) {
      ++script_->renders;
      if (script_->during_render) script_->during_render();
      const int first = script_->first_byte.load();
      const auto filled = fill_->pixels(0);
      own_.assign(filled.begin(), filled.end());
      if (first >= 0 && !own_.empty()) own_[0] = static_cast<std::uint8_t>(first);
    }
    std::lock_guard lock(script_->mutex);
    script_->times.push_back(t_s);
    fill_->wanted_sources().insert(script_->draws.begin(), script_->draws.end());
    animating_ = animating_ || script_->animating.load();
  }
  bool animating() const override { return animating_; }
  std::set<std::string>& wanted_sources() override { return fill_->wanted_sources(); }
  std::span<const std::uint8_t> pixels(int index) const override {
    return index == 0 ? std::span<const std::uint8_t>(own_) : fill_->pixels(index);
  }

 private:
  std::shared_ptr<Script> script_;
  std::vector<std::uint8_t> own_;  // output 0 as drawn, with the scripted first byte
  std::unique_ptr<OutputRenderer> fill_;
  bool animating_ = false;
};

}  // namespace vesperine::test
