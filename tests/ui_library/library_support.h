#pragma once
// What the library column's headless tests share: an App on the fake GUI, and
// what is on air read back from the engine.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/app_support.h"
#include "engine/operations.h"

namespace vesperine::test {

class LibraryTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> make() {
    auto app = std::make_unique<App>(gui, fresh_args(), quiet_env(dir.path()));
    gui.frame(*app);
    return app;
  }
  std::optional<Slide> on_air(App& app, int output) {
    return engine_snapshot(*app.engine).outputs[static_cast<std::size_t>(output)].slide;
  }
  void open_tab(App& app, const char* tab) {
    ASSERT_TRUE(gui.click(app, tab)) << tab;
  }
  TempDir dir;
  FakeGui gui;
};

}  // namespace vesperine::test
