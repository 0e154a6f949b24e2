/*
 * Runs a table of argument lists through parse_launch_args and compares all four fields of each
 * result, covering repeated options, missing values and near-miss spellings.
 */
#include <gtest/gtest.h>

#include "app/launch_args.h"

namespace vesperine {
namespace {

struct Case {
  std::vector<std::string> args;
  bool fresh, sources;
  // Nullopt stands for an option that is absent or whose last use had no value.
  std::optional<std::string> projector, screenshot;
};

TEST(LaunchArgs, ReadsTheCommandLineAsWritten) {
  const std::vector<Case> cases = {
      {{}, false, false, std::nullopt, std::nullopt},
      {{"--fresh", "--sources", "--fresh"}, true, true, std::nullopt, std::nullopt},
      // A final value-taking option without a value clears the earlier one.
      {{"--projector", "full", "--projector"}, false, false, std::nullopt, std::nullopt},
      // The next argument is the value whatever it looks like.
      {{"--projector", "--fresh"}, false, false, "--fresh", std::nullopt},
      {{"--screenshot", "out.png", "--fresh"}, true, false, std::nullopt, "out.png"},
      {{"--projector", "window", "--projector", "mini"}, false, false, "mini", std::nullopt},
      // Only exact, whole, case-sensitive options count.
      {{"--Fresh", "-fresh", "--fresh=1", "--projector=full", "--sourcesx"}, false, false, std::nullopt, std::nullopt},
      {{"--sources", "--screenshot", "a b/c.png"}, false, true, std::nullopt, "a b/c.png"},
  };
  for (const Case& c : cases) {
    // The program name goes first, as in a real argv, so a case's own arguments start at index 1.
    std::vector<std::string> argv = {"vesperine"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const LaunchArgs a = parse_launch_args(argv);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(a.fresh, c.fresh);
    EXPECT_EQ(a.sources, c.sources);
    EXPECT_EQ(a.projector, c.projector);
    // Converted only when set, so an absent screenshot stays nullopt and is not confused with an
    // empty path.
    EXPECT_EQ(a.screenshot ? std::optional<std::string>(a.screenshot->string()) : std::nullopt, c.screenshot);
  }
}

}  // namespace
}  // namespace vesperine
