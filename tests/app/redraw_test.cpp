// What of the main window is rendered again: frames compared with the last one,
// and draw commands cut to the rectangles that changed.
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/redraw.h"

namespace vesperine {
namespace {

// A Dear ImGui context of the test's own, 800 x 600, drawing one window.
class Frames {
 public:
  Frames() : context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  }
  ~Frames() { ImGui::DestroyContext(context_); }

  ImDrawData* draw(const std::function<void(ImDrawList*)>& body) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
    body(ImGui::GetWindowDrawList());
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData();
  }

 private:
  ImGuiContext* context_;
};

struct Scene {
  float level = 0.5f;  // the meter's filled share
  const char* text = "Psalm 23";
  bool picture = false;
};

// Text, a meter at 100,200 (200 x 8) in a live area, and a picture at 400,100.
void draw_scene(ImDrawList* dl, const Scene& s) {
  ImGui::TextUnformatted(s.text);
  const ImVec2 p(100, 200), q(300, 208);
  begin_live_area(dl, p, q);
  dl->AddRectFilled(p, q, IM_COL32(10, 11, 15, 255), 4.0f);
  if (s.level > 0) dl->AddRectFilled(p, ImVec2(p.x + s.level * 200, q.y), IM_COL32(61, 214, 140, 255), 4.0f);
  end_live_area(dl);
  if (s.picture) dl->AddImage(reinterpret_cast<ImTextureID>(7), ImVec2(400, 100), ImVec2(560, 190));
}

constexpr PixelRect kMeterArea{99, 199, 301, 209};  // the meter and its one-pixel margin

TEST(FrameMemo, OnlyWhatMovedIsRenderedAgain) {
  struct Case {
    const char* what;
    Scene scene;
    std::set<ImTextureID> changed;
    bool damaged;
    RedrawKind kind;
    std::vector<PixelRect> areas;
  } cases[] = {
      {"the first frame", {}, {}, false, RedrawKind::Whole, {}},
      {"the same again", {}, {}, false, RedrawKind::Same, {}},
      {"the meter moved", {0.8f}, {}, false, RedrawKind::Areas, {kMeterArea}},
      {"it emptied", {0.0f}, {}, false, RedrawKind::Areas, {kMeterArea}},
      {"it filled again", {0.3f}, {}, false, RedrawKind::Areas, {kMeterArea}},
      {"a text changed too", {0.4f, "Psalm 24"}, {}, false, RedrawKind::Whole, {}},
      {"a picture appeared", {0.4f, "Psalm 24", true}, {}, false, RedrawKind::Whole, {}},
      {"its texture was uploaded again", {0.4f, "Psalm 24", true}, {reinterpret_cast<ImTextureID>(7)}, false,
       RedrawKind::Areas, {{399, 99, 561, 191}}},
      {"a texture nobody draws", {0.4f, "Psalm 24", true}, {reinterpret_cast<ImTextureID>(9)}, false,
       RedrawKind::Same, {}},
      {"meter and picture", {0.6f, "Psalm 24", true}, {reinterpret_cast<ImTextureID>(7)}, false, RedrawKind::Areas,
       {{399, 99, 561, 191}, kMeterArea}},
      {"the window lost its pixels", {0.6f, "Psalm 24", true}, {}, true, RedrawKind::Whole, {}},
  };
  Frames frames;
  FrameMemo memo;
  for (const Case& c : cases) {
    if (c.damaged) memo.damage();
    const ImDrawData* data = frames.draw([&](ImDrawList* dl) { draw_scene(dl, c.scene); });
    const Redraw r = memo.compare(data, 800, 600, c.changed);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    if (c.kind == RedrawKind::Areas) {
      std::vector<PixelRect> got = r.areas, want = c.areas;
      auto by_x = [](const PixelRect& a, const PixelRect& b) { return a.x0 < b.x0; };
      std::sort(got.begin(), got.end(), by_x);
      std::sort(want.begin(), want.end(), by_x);
      EXPECT_EQ(got, want) << c.what;
    }
  }
}

TEST(FrameMemo, AWindowSizeChangeIsWhole) {
  Frames frames;
  FrameMemo memo;
  const Scene scene;
  memo.compare(frames.draw([&](ImDrawList* dl) { draw_scene(dl, scene); }), 800, 600, {});
  const Redraw r = memo.compare(frames.draw([&](ImDrawList* dl) { draw_scene(dl, scene); }), 801, 600, {});
  EXPECT_EQ(r.kind, RedrawKind::Whole);
}

// Frame by frame, the answer matches what the draw data shows: a window that
// sizes itself to its content, or a pop-up opening, is left out of its first
// frame and drawn in the next; a window given its size, and every later frame,
// is drawn at once. This holds the private field the answer reads to its meaning.
TEST(Redraw, AWindowMeasuredFirstIsDrawnInTheNextFrame) {
  enum class Extra { None, SizedWindow, NoteWindow, Popup };
  struct Step {
    const char* what;
    Extra extra;
    bool next_frame;  // the extra window is left out of this frame, to be drawn in the next
  };
  const Step steps[] = {
      {"the main window alone", Extra::None, false},
      {"a new window given its size", Extra::SizedWindow, false},
      {"a new window sized to its text", Extra::NoteWindow, true},
      {"the same window again", Extra::NoteWindow, false},
      {"it stays", Extra::NoteWindow, false},
      {"a pop-up opens", Extra::Popup, true},
      {"the pop-up again", Extra::Popup, false},
      {"nothing more", Extra::None, false},
  };
  Frames frames;
  bool popup_open = false;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const ImDrawList* extra = nullptr;
    ImDrawData* data = frames.draw([&](ImDrawList*) {
      switch (step.extra) {
        case Extra::None: break;
        case Extra::SizedWindow:
          ImGui::SetNextWindowPos(ImVec2(500, 20));
          ImGui::SetNextWindowSize(ImVec2(120, 60));
          ImGui::Begin("sized", nullptr, ImGuiWindowFlags_NoDecoration);
          ImGui::TextUnformatted("Sized");
          extra = ImGui::GetWindowDrawList();
          ImGui::End();
          break;
        case Extra::NoteWindow:
          ImGui::SetNextWindowPos(ImVec2(100, 100));
          ImGui::Begin("note", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
          ImGui::TextUnformatted("Opened by a job's answer");
          extra = ImGui::GetWindowDrawList();
          ImGui::End();
          break;
        case Extra::Popup:
          if (!popup_open) ImGui::OpenPopup("menu");
          popup_open = ImGui::BeginPopup("menu");
          if (popup_open) {
            ImGui::TextUnformatted("Screen only");
            extra = ImGui::GetWindowDrawList();
            ImGui::EndPopup();
          }
          break;
      }
    });
    ASSERT_TRUE(step.extra == Extra::None || extra != nullptr);
    bool drawn = false;
    for (int i = 0; i < data->CmdListsCount; ++i) drawn |= data->CmdLists[i] == extra;
    if (extra != nullptr) {
      EXPECT_EQ(drawn, !step.next_frame);
    }
    EXPECT_EQ(window_drawn_next_frame(), step.next_frame);
  }
}

// The cut commands make the backend's scissor cover exactly the pixels the
// whole command covers inside the area, at every scale and offset, so a frame
// rendered in areas matches a whole one pixel for pixel.
TEST(ClipCommands, ScissorsCoverExactlyTheAreaPartOfEachCommand) {
  struct Case {
    ImVec2 pos, scale;
    int fb_w, fb_h;
  } cases[] = {
      {{0, 0}, {1, 1}, 800, 600}, {{0, 0}, {1.25f, 1.25f}, 1000, 750}, {{0, 0}, {2, 2}, 1600, 1200},
      {{-30.5f, 12.25f}, {1.5f, 1.5f}, 1200, 900},
  };
  const ImVec4 clips[] = {{0, 0, 800, 600}, {10.5f, 20.25f, 333.7f, 410.1f}, {99, 199, 301, 209},
                          {700.2f, 500.6f, 900, 700}, {50, 50, 50, 80}};
  const std::vector<PixelRect> areas = {{0, 0, 5, 5}, {120, 240, 420, 260}, {640, 400, 1000, 750}};
  for (const Case& c : cases) {
    ImVector<ImDrawCmd> in, out;
    for (const ImVec4& clip : clips) {
      ImDrawCmd cmd;
      cmd.ClipRect = clip;
      cmd.ElemCount = 6;
      in.push_back(cmd);
    }
    ImDrawCmd callback;
    callback.UserCallback = ImDrawCallback_ResetRenderState;
    in.push_back(callback);
    clip_commands(in, out, areas, c.pos, c.scale, c.fb_w, c.fb_h);
    // Expected: every (command, area) pair that meets, in command order, then the callback.
    std::vector<PixelRect> want;
    for (const ImVec4& clip : clips) {
      const PixelRect whole = scissor_pixels(clip, c.pos, c.scale, c.fb_w, c.fb_h);
      for (const PixelRect& a : areas) {
        const PixelRect cut{std::max(whole.x0, a.x0), std::max(whole.y0, a.y0), std::min(whole.x1, a.x1),
                            std::min(whole.y1, a.y1)};
        if (!cut.empty()) want.push_back(cut);
      }
    }
    ASSERT_EQ(out.Size, static_cast<int>(want.size()) + 1) << "scale " << c.scale.x;
    for (int i = 0; i + 1 < out.Size; ++i) {
      EXPECT_EQ(scissor_pixels(out[i].ClipRect, c.pos, c.scale, c.fb_w, c.fb_h), want[static_cast<std::size_t>(i)])
          << "scale " << c.scale.x << " command " << i;
    }
    EXPECT_EQ(out[out.Size - 1].UserCallback, ImDrawCallback_ResetRenderState);
  }
}

}  // namespace
}  // namespace vesperine
