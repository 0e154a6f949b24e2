// Shared widgets: emoji labels become icons, and every widget reports its label
// to the test probe so tests can click by label.
#include <gtest/gtest.h>

#include "app/app_support.h"
#include "app/widgets/widgets.h"

namespace vesperine {
namespace {

TEST(IconLabel, EmojiAtTheStartBecomeIcons) {
  struct Case {
    const char* label;
    std::optional<Icon> icon;
    const char* text;
  } cases[] = {
      {"🎥 Open Cameras & screens", Icon::MovieCamera, "Open Cameras & screens"},
      {"📷 Camera", Icon::Camera, "Camera"},
      {"🖥\xEF\xB8\x8F Whole screen", Icon::Monitor, "Whole screen"},  // the variation selector is dropped
      {"🗔 One window", Icon::Window, "One window"},
      {"🗔", Icon::Window, ""},
      {"GO LIVE", std::nullopt, "GO LIVE"},
      {"Show 🎥", std::nullopt, "Show 🎥"},  // only a leading emoji is an icon
  };
  for (const Case& c : cases) {
    const IconLabel parts = split_icon_label(c.label);
    EXPECT_EQ(parts.icon, c.icon) << c.label;
    EXPECT_EQ(parts.text, c.text) << c.label;
  }
}

// Draws a few widgets in a window of its own and counts clicks.
class WidgetsOnly final : public GuiApp {
 public:
  explicit WidgetsOnly(App& app) : app_(app) {}
  void update(GuiContext&) override {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
    if (action_button("🎥 Open Cameras & screens")) ++camera_clicks;
    if (chip_toggle(false, "Same picture##chip")) ++chip_clicks;
    checkbox("Loop", &loop);
    text_field("##name", "Name", name, 200.0f);
    ImGui::End();
  }
  void on_exit() override {}
  int camera_clicks = 0, chip_clicks = 0;
  bool loop = false;
  std::string name;

 private:
  App& app_;
};

TEST(WidgetProbe, TestsClickAndTypeByLabel) {
  test::TempDir dir;
  test::FakeGui gui;
  App app(gui, test::fresh_args(), test::quiet_env(dir.path()));
  WidgetsOnly view(app);
  gui.frame(view);
  const ProbedItem* camera = gui.probe.find("🎥 Open Cameras & screens");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->window, "widgets");
  EXPECT_GT(camera->max.x - camera->min.x, 100.0f);  // icon and text both take room
  EXPECT_EQ(gui.probe.find("No such button"), nullptr);
  EXPECT_EQ(gui.probe.find_in("other", "Loop"), nullptr);
  EXPECT_NE(gui.probe.find_in("widgets", "Loop"), nullptr);

  ASSERT_TRUE(gui.click(view, "🎥 Open Cameras & screens"));
  ASSERT_TRUE(gui.click(view, "Same picture"));  // the "##" part is not the label
  ASSERT_TRUE(gui.click(view, "Loop"));
  EXPECT_EQ(view.camera_clicks, 1);
  EXPECT_EQ(view.chip_clicks, 1);
  EXPECT_TRUE(view.loop);
  ASSERT_TRUE(gui.type_into(view, "", "Grace", true));
  EXPECT_EQ(view.name, "Grace");
}

}  // namespace
}  // namespace vesperine
