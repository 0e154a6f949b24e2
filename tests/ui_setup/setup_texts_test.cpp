#include "ui_setup/setup_texts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.h"

namespace vesperine {
namespace {

const DestinationPreset& preset(std::string_view id) { return destination_preset(id); }

TEST(SetupTexts, NewDestinationsAreNumberedPerService) {
  std::vector<Destination> list;
  for (int i = 0; i < 3; ++i) list.push_back(new_destination(list, preset("youtube")));
  list.push_back(new_destination(list, preset("facebook")));
  EXPECT_EQ(list[0].name, "YouTube");
  EXPECT_EQ(list[1].name, "YouTube 2");
  EXPECT_EQ(list[2].name, "YouTube 3");
  EXPECT_EQ(list[3].name, "Facebook");
  EXPECT_EQ(list[0].server, preset("youtube").server);
  EXPECT_TRUE(list[0].enabled);
  EXPECT_EQ(list[0].key, "");
  // The number counts what is there: after removing the first, the next is YouTube 3 again.
  list.erase(list.begin());
  EXPECT_EQ(new_destination_name(list, preset("youtube")), "YouTube 3");
}

TEST(SetupTexts, SummaryNamesReadyDestinationsAndTheUpload) {
  struct Case {
    std::size_t ready;
    std::uint32_t kbps;
    const char* text;
  };
  for (const Case& c : {Case{0, 4000, "0 destinations ready."},
                        Case{1, 4000, "1 destination ready. Your internet upload should be at least 6.2 Mbps for this."},
                        Case{2, 4000, "2 destinations ready. Your internet upload should be at least 12.5 Mbps for this."},
                        Case{1, 6000, "1 destination ready. Your internet upload should be at least 9.2 Mbps for this."},
                        Case{3, 9000, "3 destinations ready. Your internet upload should be at least 41.2 Mbps for this."}}) {
    EXPECT_EQ(destinations_summary_text(c.ready, c.kbps), c.text);
  }
}

TEST(SetupTexts, CardSaysWhatMakesTheServerNoAddress) {
  constexpr std::string_view kNoScheme = "✖ The server address should start with rtmp://, rtmps:// or srt://";
  struct Case {
    std::string_view service;
    std::string_view server;
    std::optional<std::string> shown;
    std::string_view key = "";
  };
  const Case cases[] = {
      {"custom", "rtmp://", std::nullopt},  // a new card waiting for its address
      {"custom", " rtmp:// ", std::nullopt},
      {"kick", "", std::nullopt},
      {"kick", "rtmp://", "✖ The server address is missing a host name"},
      {"custom", "rtmp://rtmp://", "✖ The server address starts with rtmp:// twice: keep only one"},
      {"custom", "rtmps://", "✖ The server address is missing a host name"},
      {"custom", "srt://", "✖ The server address is missing a host name"},
      {"custom", "http://a.example/live", std::string(kNoScheme)},
      {"custom", "rtmp://127.0.0.1:1935/live", std::nullopt},
      {"custom", "RTMP://127.0.0.1:1935/live", std::nullopt},
      {"custom", "a.example/live", std::string(kNoScheme)},
      {"kick", "live.example", std::string(kNoScheme)},
      // A scheme still being typed is no mistake yet.
      {"kick", "r", std::nullopt},
      {"kick", "RTMP:/", std::nullopt},
      {"kick", "rtmps:", std::nullopt},
      {"kick", "sr", std::nullopt},
      {"kick", "rtmpx", std::string(kNoScheme)},
      {"custom", "rtmp://old.example/livertmp://new.example/live2",
       "✖ The server address holds two addresses: keep only one", "k1"},
      {"custom", "rtmp://a.example/live2/Secret-9",
       "✖ The server address already ends with the stream key: take it off the address", " Secret-9 "},
      {"custom", "rtmp://a.example/live2/Secret-9", std::nullopt, "Secret-8"},
      {"youtube", std::string_view("rtmp://a.rtmp.youtube.com/live2 "), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(card_address_problem(preset(c.service), c.server, c.key), c.shown) << c.server;
  }
}

// Only a card whose address can be tried says that "Check connection" tries it.
TEST(SetupTexts, CheckConnectionHoverClaimsOnlyWhatIsTested) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"rtmp://a.example/live", kCheckConnectionHover}, {"rtmps://a.example:443/app", kCheckConnectionHover},
      {"", kCheckConnectionHover},                      {"srt://h:9000?streamid=x", kCheckSrtHover},
      {" SRT://h:9000", kCheckSrtHover},
  };
  for (const auto& [server, hover] : cases) EXPECT_STREQ(check_connection_hover(server), hover) << server;
}

TEST(SetupTexts, BitrateWarningsAndFixedServers) {
  for (std::string_view id : {"facebook", "twitch", "linkedin", "instagram"}) {
    const auto warning = bitrate_warning_text(preset(id), 6500);
    ASSERT_TRUE(warning) << id;
    EXPECT_EQ(*warning, std::string(preset(id).label) + " accepts up to " + std::to_string(preset(id).max_kbps) +
                            " kbps. Lower the quality in the next tab.");
  }
  for (std::string_view id : {"youtube", "vimeo", "kick", "x", "restream", "custom"}) {
    EXPECT_FALSE(bitrate_warning_text(preset(id), 6500)) << id;
  }
  EXPECT_TRUE(shows_fixed_server(preset("youtube"), preset("youtube").server));
  EXPECT_FALSE(shows_fixed_server(preset("youtube"), std::string(preset("youtube").server) + " "));
  EXPECT_FALSE(shows_fixed_server(preset("kick"), ""));
  EXPECT_FALSE(shows_fixed_server(preset("restream"), preset("restream").server));
}

TEST(SetupTexts, VerdictsAndMaskedKeys) {
  EXPECT_EQ(verdict_text({0, true, "Reached 127.0.0.1 in 0 ms"}), "✔ Reached 127.0.0.1 in 0 ms");
  EXPECT_EQ(verdict_text({0, false, "Could not find x"}), "✖ Could not find x");
  EXPECT_EQ(verdict_text({0, false, std::string(kSrtNotChecked), false}), kSrtNotChecked);
  const std::vector<Destination> list = {{"custom", "A", "rtmp://h/app", "  secret-one ", true},
                                         {"custom", "B", "rtmp://h/app", "", true}};
  EXPECT_EQ(mask_stream_keys("rtmp://h/app/secret-one: refused; secret-one again", list),
            "rtmp://h/app/••••: refused; •••• again");
  StreamStatus status;
  for (int i = 0; i < 12; ++i) status.log.push_back("line " + std::to_string(i) + " secret-one");
  const auto shown = newest_encoder_messages(status, list);
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown.front(), "line 11 ••••");
  EXPECT_EQ(shown.back(), "line 4 ••••");
  EXPECT_EQ(quality_bitrate_kbps(Quality::Hd720), 4000u);
  EXPECT_EQ(quality_bitrate_kbps(Quality::Hd1080), 6000u);
}

// Each system says how to get FFmpeg there and only there; the Windows words
// keep their spacing (two spaces before the command, three after), as typed.
TEST(SetupTexts, FfmpegInstallHintNamesThisSystemsWay) {
  EXPECT_EQ(std::string(ffmpeg_install_hint(true)),
            "On Windows: open PowerShell and run:  winget install ffmpeg   (or download it from "
            "https://ffmpeg.org/download.html and choose ffmpeg.exe below)");
  const std::string linux_hint = ffmpeg_install_hint(false);
  EXPECT_NE(linux_hint.find("apt install ffmpeg"), std::string::npos) << linux_hint;
  EXPECT_EQ(linux_hint.find("Windows"), std::string::npos) << linux_hint;
}

std::string vpl(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "PSA 1:" + std::to_string(i) + " Verse " + std::to_string(i) + "\n";
  return text;
}

// The codes the page gives file Bibles are the ones the next start gives them,
// whatever order the files were added in.
TEST(SetupTexts, FileBibleCodesMatchTheNextStart) {
  test::TempDir dir;
  const auto folder = dir.path() / "bibles";
  std::filesystem::create_directories(folder);
  test::write_file(folder / "kjv2006.txt", vpl(100));
  std::vector<Bible> bibles = load_bibles(folder);
  ASSERT_EQ(bibles.back().code, "KJV2006");
  std::string translation = "KJV2006";  // the operator reads the file Bible
  // Added later, but sorted first at the next start: it takes KJV2006 then.
  test::write_file(folder / "eng-kjv2006_vpl.txt", vpl(100));
  auto added = parse_vpl("", "eng-kjv2006_vpl", vpl(100));
  ASSERT_TRUE(added);
  bibles.push_back(std::move(*added));
  assign_file_bible_codes(bibles, translation);
  const std::vector<Bible> restarted = load_bibles(folder);
  ASSERT_EQ(restarted.size(), bibles.size());
  for (const Bible& b : restarted) {
    const auto same = std::find_if(bibles.begin(), bibles.end(), [&](const Bible& x) { return x.name == b.name; });
    ASSERT_NE(same, bibles.end());
    EXPECT_EQ(same->code, b.code) << b.name;
  }
  // The translation stays on the Bible the operator chose.
  EXPECT_EQ(current_bible(bibles, translation)->name, "kjv2006");
  EXPECT_EQ(current_bible(restarted, translation)->name, "kjv2006");
  EXPECT_EQ(bible_list_line(bibles[0]), "WEB · World English Bible (" + std::to_string(bibles[0].verses.size()) + " verses)");
}

}  // namespace
}  // namespace vesperine
