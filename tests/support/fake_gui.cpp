#include "support/fake_gui.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace vesperine::test {

class FakeGui::Signal final : public RepaintSignal {
 public:
  void request_repaint() override { count.fetch_add(1); }
  std::atomic<int> count{0};
};

FakeGui::FakeGui() : signal_(std::make_shared<Signal>()) {
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1600, 940);
  io.DeltaTime = 1.0f / 60.0f;
}

FakeGui::~FakeGui() { ImGui::DestroyContext(imgui_); }

int FakeGui::repaint_signals() const { return signal_->count.load(); }
std::shared_ptr<RepaintSignal> FakeGui::repaint_signal() { return signal_; }

void FakeGui::frame(GuiApp& app) {
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  // The real shell's renderer builds the atlas on its first frame; here it is
  // built on the CPU whenever the App has installed new fonts.
  if (!io.Fonts->IsBuilt()) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  repaint_ms.reset();
  // A picture asked for in the previous frame arrives now.
  picture_due_ = picture_requests > requests_seen_;
  requests_seen_ = picture_requests;
  ImGui::NewFrame();
  app.update(*this);
  ImGui::Render();
  keys = InputSnapshot{};
  ++frames;
}

std::uint64_t FakeGui::upload_texture(const std::string& name, const std::uint8_t* rgba, std::uint32_t width,
                                      std::uint32_t height) {
  Texture& t = textures[name];
  if (t.id == 0) t.id = next_id_++;
  t.width = width;
  t.height = height;
  t.pixels.assign(rgba, rgba + std::size_t{width} * height * 4);
  ++t.uploads;
  return t.id;
}

std::uint64_t FakeGui::texture(const std::string& name) const {
  auto it = textures.find(name);
  return it == textures.end() ? 0 : it->second.id;
}

void FakeGui::forget_texture(const std::string& name) { textures.erase(name); }

void FakeGui::repaint_after_ms(int ms) {
  if (!repaint_ms || ms < *repaint_ms) repaint_ms = ms;
}

std::vector<std::filesystem::path> FakeGui::take_dropped_files() { return std::exchange(dropped, {}); }

std::optional<WindowPicture> FakeGui::take_window_picture() {
  if (!picture_due_) return std::nullopt;
  picture_due_ = false;
  return picture;
}

}  // namespace vesperine::test
