/*
 * Paints each output picture in one flat colour taken from the live state. resize has to come
 * first, as it sizes the two pictures; render_output then overwrites one in place and pixels
 * returns a view of it. No live source is drawn, so the wanted set holds only what the caller adds
 * after begin_render.
 */
#include "engine/output_renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace vesperine {

namespace {

class FillRenderer final : public OutputRenderer {
 public:
  void resize(std::uint32_t width, std::uint32_t height) override {
    const std::size_t bytes = std::size_t{width} * height * 4;
    for (auto& picture : pictures_) picture.assign(bytes, 0);
  }

  void begin_render() override { wanted_.clear(); }

  void render_output(int index, const LiveState& live, double /*t_s*/, PictureCacheService* /*pictures*/,
                     MediaPlayersService* /*players*/) override {
    if (index != 0 && index != 1) return;
    // "Same picture" draws both outputs from the screen's record.
    const OutputLive& out = live.outputs[live.mirror ? 0 : static_cast<std::size_t>(index)];
    Color c{0, 0, 0};
    if (out.background.kind == BackgroundKind::Color) c = out.background.colors[0];
    const std::array<std::uint8_t, 4> rgba{c.r, c.g, c.b, 255};
    auto& picture = pictures_[static_cast<std::size_t>(index)];
    // Until resize has run the picture is empty, and copying even one pixel would write past its
    // end.
    if (picture.size() < 4) return;
    // One pixel, then copies of ever larger filled runs: memcpy-speed fill.
    std::memcpy(picture.data(), rgba.data(), 4);
    std::size_t filled = 4;
    while (filled < picture.size()) {
      // n never exceeds filled, so source and target don't overlap, as memcpy requires. A 3x1
      // picture of 12 bytes is filled to 4, 8, then 12.
      const std::size_t n = std::min(filled, picture.size() - filled);
      std::memcpy(picture.data() + filled, picture.data(), n);
      filled += n;
    }
  }

  bool animating() const override { return false; }
  std::set<std::string>& wanted_sources() override { return wanted_; }

  std::span<const std::uint8_t> pixels(int index) const override {
    if (index != 0 && index != 1) return {};
    return pictures_[static_cast<std::size_t>(index)];
  }

 private:
  std::array<std::vector<std::uint8_t>, 2> pictures_;
  std::set<std::string> wanted_;
};

}  // namespace

std::unique_ptr<OutputRenderer> make_fill_renderer() { return std::make_unique<FillRenderer>(); }

}  // namespace vesperine
