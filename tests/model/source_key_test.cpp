#include "model/source_key.h"

#include <gtest/gtest.h>

namespace vesperine {
namespace {

TEST(SourceKey, BuildsTheKeysPlayersAndPreviewsUse) {
  struct Case {
    SourceKey key;
    const char* text;
  };
  const Case cases[] = {
      {SourceKey::video("/m/loop.mp4", true, false), "v:10:/m/loop.mp4"},
      {SourceKey::video("/v/a b.mp4", true, true), "v:11:/v/a b.mp4"},
      {SourceKey::video("x", false, true), "v:01:x"},
      {SourceKey::video("", false, false), "v:00:"},
      // A path that looks like a key, an option or a protocol stays the path.
      {SourceKey::video("c:/x.mp4", false, false), "v:00:c:/x.mp4"},
      {SourceKey::video("v:11:-version", true, false), "v:10:v:11:-version"},
      {SourceKey::video("/Lieder/Grüße 漢.mp4", false, true), "v:01:/Lieder/Grüße 漢.mp4"},
      {SourceKey::capture("screen:desktop|All displays"), "c:screen:desktop|All displays"},
      {SourceKey::capture("v4l2:/dev/video0|USB Camera"), "c:v4l2:/dev/video0|USB Camera"},
      {SourceKey::capture("v:10:/a.mp4"), "c:v:10:/a.mp4"},
      {SourceKey::capture(""), "c:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key.str(), c.text);
    EXPECT_EQ(SourceKey::parse(c.text), c.key) << c.text;
  }
}

TEST(SourceKey, ReadsOddKeysAsThePlayersAlwaysHave) {
  struct Case {
    const char* text;
    std::optional<SourceKey> key;
  };
  const Case cases[] = {
      // Not a source: never started.
      {"", std::nullopt},
      {"v", std::nullopt},
      {"c", std::nullopt},
      {"V:10:/a.mp4", std::nullopt},
      {" v:10:/a.mp4", std::nullopt},
      {"img:/a.png", std::nullopt},
      {"media:v:10:/a.mp4", std::nullopt},
      {"big:c:Cam", std::nullopt},
      // Cut short: a video with no path, which fails with a message when started.
      {"v:", SourceKey::video("", false, false)},
      {"v:1", SourceKey::video("", true, false)},
      {"v:11", SourceKey::video("", true, true)},
      {"v:11:", SourceKey::video("", true, true)},
      // Only '1' turns a switch on; the colon's place is not checked.
      {"v:21:/a", SourceKey::video("/a", false, true)},
      {"v:1x;/a", SourceKey::video("/a", true, false)},
      {"v:ab", SourceKey::video("", false, false)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SourceKey::parse(c.text), c.key) << c.text;
    // Whatever is read writes back as a well-formed key that reads the same.
    if (c.key) {
      EXPECT_EQ(SourceKey::parse(c.key->str()), c.key) << c.text;
    }
  }
  EXPECT_EQ(SourceKey::parse("v:21:/a")->str(), "v:01:/a");
}

TEST(SourceKey, ScreensSoundTracksAndPreviewNames) {
  EXPECT_TRUE(SourceKey::capture("screen:desktop|All displays").is_screen_or_window());
  EXPECT_TRUE(SourceKey::capture("window:Notes|Notes").is_screen_or_window());
  EXPECT_FALSE(SourceKey::capture("screen").is_screen_or_window());
  EXPECT_FALSE(SourceKey::capture("Cam|Cam").is_screen_or_window());
  EXPECT_FALSE(SourceKey::video("screen:x", true, false).is_screen_or_window());

  EXPECT_EQ(SourceKey::video("/a.mp4", true, true).sound_track(), "media:v:11:/a.mp4");
  EXPECT_EQ(sound_track_name("v:x1:/a.mp4"), "media:v:x1:/a.mp4");  // named after the key as given

  EXPECT_EQ(preview_texture_name(SourceKey::capture("Cam|Cam"), false), "c:Cam|Cam");
  EXPECT_EQ(preview_texture_name(SourceKey::capture("Cam|Cam"), true), "big:c:Cam|Cam");
  EXPECT_EQ(preview_texture_name(SourceKey::video("/a.mp4", true, false), true), "big:v:10:/a.mp4");
}

}  // namespace
}  // namespace vesperine
