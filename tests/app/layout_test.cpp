// Layout helpers on a bare Dear ImGui context: cards sized to their content,
// rows that wrap, groups laid out from the right, ellipsised text.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/widgets/layout.h"

namespace vesperine {
namespace {

// One ImGui frame inside a 400 x 300 window at (0, 0) without padding.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
  }
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext(ctx_);
  }
  ImGuiContext* ctx_ = nullptr;
};

TEST_F(LayoutTest, CardIsItsContentPlusMargins) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  {
    Card card({{46, 51, 66}, {120, 96, 48}, 1.0f, 8.0f, ImVec2(12, 8)});
    ImGui::Dummy(ImVec2(100, 40));
  }
  EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().x, start.x);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().y, start.y);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 100 + 24);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 40 + 16);
  // The next widget goes below the card, not inside it.
  EXPECT_GE(ImGui::GetCursorScreenPos().y, start.y + 56);
}

TEST_F(LayoutTest, WrappingRowStartsANewLineWhenTheNextItemWouldNotFit) {
  WrappingRow row(8.0f);
  std::vector<ImVec2> at;
  for (int i = 0; i < 4; ++i) {
    row.next(150);
    at.push_back(ImGui::GetCursorScreenPos());
    ImGui::Dummy(ImVec2(150, 20));
  }
  // 150 + 8 + 150 fits in 400; a third does not.
  EXPECT_FLOAT_EQ(at[1].y, at[0].y);
  EXPECT_FLOAT_EQ(at[1].x, 158);
  EXPECT_GT(at[2].y, at[0].y);
  EXPECT_FLOAT_EQ(at[2].x, 0);
  EXPECT_FLOAT_EQ(at[3].y, at[2].y);
}

TEST_F(LayoutTest, RightToLeftRowEndsAtTheRightEdgeInAddOrder) {
  RightToLeftRow row;
  std::vector<std::pair<char, ImVec2>> drawn;
  auto item = [&](char name, float w, float h) {
    return [&drawn, name, w, h] {
      drawn.emplace_back(name, ImGui::GetCursorScreenPos());
      ImGui::Dummy(ImVec2(w, h));
    };
  };
  row.add(6, 50, 20, item('a', 50, 20));   // rightmost
  row.add(8, 70, 38, item('b', 70, 38));
  EXPECT_FLOAT_EQ(row.width(), 6 + 50 + 8 + 70);
  row.draw(400, 0, 54);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].first, 'b');  // drawn left to right
  EXPECT_FLOAT_EQ(drawn[0].second.x, 400 - 134);
  EXPECT_FLOAT_EQ(drawn[0].second.y, 8);  // (54 - 38) / 2
  EXPECT_FLOAT_EQ(drawn[1].second.x, 400 - 56);
  EXPECT_FLOAT_EQ(drawn[1].second.y, 17);
}

TEST(Ellipsize, CutsWholeCharactersToFitWithTheEllipsis) {
  // One unit per character.
  auto measure = [](std::string_view t) {
    float n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n;
  };
  EXPECT_EQ(ellipsize("Sunday", 6, measure), "Sunday");
  EXPECT_EQ(ellipsize("Sunday service", 6, measure), "Sunda…");
  EXPECT_EQ(ellipsize("Élévation", 4, measure), "Élé…");
  EXPECT_EQ(ellipsize("abc", 0.5f, measure), "…");
  EXPECT_EQ(ellipsize("", 0, measure), "");
}

}  // namespace
}  // namespace vesperine
