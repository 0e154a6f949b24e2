#include "support/fake_gui.h"

#include "app/theme.h"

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
  // Named keys (Enter, Escape, arrows...) as tests inject them; the shell maps GLFW's codes the same way.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 300 + k;
  io.ClipboardUserData = &clipboard_;
  io.SetClipboardTextFn = [](void* data, const char* text) { *static_cast<std::string*>(data) = text; };
  io.GetClipboardTextFn = [](void* data) { return static_cast<std::string*>(data)->c_str(); };
}

FakeGui::~FakeGui() {
  for (int i = 0; i < 2; ++i) close_output(i);
  ImGui::DestroyContext(imgui_);
}

void FakeGui::close_output(int index) {
  OutputWindow& out = outputs[index];
  if (out.imgui != nullptr) ImGui::DestroyContext(out.imgui);
  ImGui::SetCurrentContext(imgui_);
  out.imgui = nullptr;
  out.open = false;
  out.close_requested = false;
  out.input.clear();
}

bool FakeGui::begin_output_window(int index, const OutputWindowSpec& spec) {
  if (index < 0 || index > 1) return false;
  OutputWindow& out = outputs[index];
  if (out.open && out.spec.identity != spec.identity) close_output(index);
  if (!out.open) {
    ImGuiIO& main_io = ImGui::GetIO();
    out.imgui = ImGui::CreateContext(main_io.Fonts);
    ImGui::SetCurrentContext(out.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    if (main_io.UserData != nullptr) out.theme = *static_cast<ThemeFonts*>(main_io.UserData);
    out.theme.probe = &out.probe;  // this window's widgets report to its own probe
    io.UserData = &out.theme;
    io.DeltaTime = 1.0f / 60.0f;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 300 + k;
    ImGui::SetCurrentContext(imgui_);
    out.open = true;
    ++out.opened;
  }
  out.spec = spec;
  out.shown_this_frame = true;
  ImGui::SetCurrentContext(out.imgui);
  ImGui::GetIO().DisplaySize = ImVec2(spec.width, spec.height);
  out.probe.items.clear();
  if (!out.input.empty()) {
    apply_test_input(out.input.front());
    out.input.pop_front();
  }
  ImGui::NewFrame();
  return true;
}

void FakeGui::end_output_window(int index) {
  ImGui::Render();
  ImGui::SetCurrentContext(imgui_);
  (void)index;
}

InputSnapshot FakeGui::input() const {
  InputSnapshot in = keys;
  in.text_focus |= read_.text_focus;
  in.next |= read_.next;
  in.next_by_arrow |= read_.next_by_arrow;
  in.previous |= read_.previous;
  in.black |= read_.black;
  in.escape |= read_.escape;
  in.clean |= read_.clean;
  in.popup_open |= read_.popup_open;
  in.escape_closed_popup |= read_.escape_closed_popup;
  return in;
}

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
  repaint_requests.clear();
  // A picture asked for in the previous frame arrives now.
  picture_due_ = picture_requests > requests_seen_;
  requests_seen_ = picture_requests;
  install_widget_probe(&probe);
  key_events.deliver(io);
  if (!input_.empty()) {
    apply_test_input(input_.front());
    input_.pop_front();
  }
  for (OutputWindow& out : outputs) out.shown_this_frame = false;
  ImGui::NewFrame();
  read_ = read_key_snapshot(&key_events);
  app.update(*this);
  ImGui::Render();
  for (int i = 0; i < 2; ++i) {
    if (outputs[i].open && !outputs[i].shown_this_frame) close_output(i);
  }
  keys = InputSnapshot{};
  ++frames;
}

void FakeGui::queue_test_input(std::vector<TestInput> frames) {
  for (TestInput& f : frames) input_.push_back(std::move(f));
}

void FakeGui::run_input(GuiApp& app) {
  while (!input_.empty()) frame(app);
}

const ProbedItem* FakeGui::find_drawn(GuiApp& app, std::string_view window, std::string_view label,
                                      std::size_t nth) {
  auto find = [&] { return window.empty() ? probe.find(label, nth) : probe.find_in(window, label, nth); };
  // A window that sizes itself to its content draws its widgets a frame late.
  for (int i = 0; i < 3; ++i) {
    if (const ProbedItem* item = find()) return item;
    frame(app);
  }
  return find();
}

bool FakeGui::click(GuiApp& app, std::string_view label, std::size_t nth) { return click_in(app, "", label, nth); }

bool FakeGui::click_in(GuiApp& app, std::string_view window, std::string_view label, std::size_t nth) {
  const ProbedItem* item = find_drawn(app, window, label, nth);
  if (item == nullptr) return false;
  // The layout can still move under the pointer (a camera's first picture comes in
  // and the preview above the buttons grows): hover until the widget stands still.
  auto find = [&] { return window.empty() ? probe.find(label, nth) : probe.find_in(window, label, nth); };
  ImVec2 at = item->centre();
  for (int i = 0; i < 8; ++i) {
    TestInput hover;
    hover.mouse_pos = at;
    queue_test_input({hover});
    run_input(app);
    item = find();
    if (item == nullptr) return false;
    const ImVec2 now = item->centre();
    if (now.x == at.x && now.y == at.y) break;
    at = now;
  }
  queue_test_input(click_frames(at));
  run_input(app);
  return true;
}

bool FakeGui::right_click(GuiApp& app, std::string_view label, std::size_t nth) {
  const ProbedItem* item = find_drawn(app, "", label, nth);
  if (item == nullptr) return false;
  queue_test_input(click_frames(item->centre(), true));
  run_input(app);
  return true;
}

bool FakeGui::type_into(GuiApp& app, std::string_view label, const std::string& text, bool enter) {
  if (!click(app, label)) return false;
  queue_test_input(typing_frames(text, enter));
  run_input(app);
  return true;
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
  repaint_requests.push_back(ms);
}

std::vector<std::filesystem::path> FakeGui::take_dropped_files() { return std::exchange(dropped, {}); }

std::optional<WindowPicture> FakeGui::take_window_picture() {
  if (!picture_due_) return std::nullopt;
  picture_due_ = false;
  return picture;
}

}  // namespace vesperine::test
