#include "app/key_input.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

namespace vesperine {
namespace {

std::string typed(const ImGuiIO& io) {
  std::string out;
  for (ImWchar c : io.InputQueueCharacters) out.push_back(static_cast<char>(c));
  return out;
}

// Everything typed since the last frame goes in at once, so the field that has
// the keyboard now gets all of it; only what follows an editing key (Enter,
// Backspace...) waits for the frame after it.
TEST(KeyQueue, EveryCharacterTypedBetweenFramesGoesInAtOnceUntilAnEditingKey) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 300 + k;
  const int enter = io.KeyMap[ImGuiKey_Enter];
  KeyQueue queue;
  auto type = [&](char c) {
    const int code = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    queue.key(code, true);
    queue.character(static_cast<unsigned char>(c));
    queue.key(code, false);
  };
  for (char c : std::string("John 3:16")) type(c);
  queue.key(enter, true);
  queue.key(enter, false);
  for (char c : std::string("Acts 2")) type(c);

  // Frame by frame: what was typed, and whether Enter was down.
  std::vector<std::pair<std::string, bool>> frames;
  for (int frame = 0; frame < 40 && (frame == 0 || queue.pending()); ++frame) {
    io.InputQueueCharacters.resize(0);
    queue.deliver(io);
    frames.emplace_back(typed(io), io.KeysDown[enter]);
  }
  EXPECT_FALSE(queue.pending());
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].first, "John 3:16") << "all at once, before any key's release";
  std::size_t enter_frame = 0;
  while (enter_frame < frames.size() && !frames[enter_frame].second) ++enter_frame;
  ASSERT_LT(enter_frame + 1, frames.size());
  for (std::size_t i = 1; i <= enter_frame; ++i) EXPECT_EQ(frames[i].first, "") << i;
  EXPECT_EQ(frames[enter_frame + 1].first, "Acts 2") << "after Enter, in one go";
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vesperine
