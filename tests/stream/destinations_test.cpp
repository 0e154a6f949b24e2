#include "stream/destinations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "model/records.h"
#include "platform/net.h"
#include "stream/encoder_args.h"

namespace vesperine {
namespace {

// The system's own wording of a socket error: exact on Linux; on Windows it
// comes in the user's language, so only its presence is checked.
void expect_system_text(const std::string& got, const std::string& linux_text) {
#ifdef _WIN32
  (void)linux_text;
  EXPECT_FALSE(got.empty());
#else
  EXPECT_EQ(got, linux_text);
#endif
}

struct Dest {
  std::string service, name, server, key;
  bool enabled = true;
};

TEST(Destinations, PresetsByExactId) {
  ASSERT_EQ(kDestinationPresets.size(), 10u);
  const char* ids[] = {"youtube", "facebook", "twitch", "vimeo", "kick", "x", "linkedin", "instagram", "restream", "custom"};
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(kDestinationPresets[i].id, ids[i]);
    EXPECT_EQ(&destination_preset(ids[i]), &kDestinationPresets[i]);
  }
  EXPECT_EQ(destination_preset("YouTube").id, "custom");
  EXPECT_EQ(destination_preset("").id, "custom");
  EXPECT_EQ(destination_preset("youtube").max_kbps, 9000u);
  EXPECT_TRUE(destination_preset("youtube").fixed_server);
  EXPECT_TRUE(destination_preset("youtube").server.starts_with("rtmp://"));
  EXPECT_TRUE(destination_preset("youtube").server.ends_with("/live2"));
  EXPECT_TRUE(destination_preset("facebook").server.starts_with("rtmps://"));
  EXPECT_NE(destination_preset("facebook").server.find(":443/rtmp/"), std::string_view::npos);
  EXPECT_EQ(destination_preset("kick").server, "");
  EXPECT_EQ(destination_preset("custom").server, "rtmp://");
  EXPECT_EQ(destination_preset("custom").label, "Custom (RTMP)");
  EXPECT_EQ(destination_preset("instagram").color, (std::array<std::uint8_t, 3>{214, 41, 118}));
  EXPECT_EQ(destination_preset("custom").note, "Any service that accepts RTMP or RTMPS works here.");
}

TEST(Destinations, LiveRuleAndPublishAddress) {
  struct Case {
    Dest d;
    bool live;
    std::string url;
  };
  const Case cases[] = {
      {{"youtube", "YT", "rtmp://a/live2", "key1", true}, true, "rtmp://a/live2/key1"},
      {{"youtube", "YT", "rtmp://a/live2/", "key1", true}, true, "rtmp://a/live2/key1"},
      {{"custom", "C", "  rtmp://a/app  ", " \t key1\u00a0", true}, true, "rtmp://a/app/key1"},
      {{"custom", "C", "rtmp://a/app", " \u3000 ", true}, false, "rtmp://a/app"},
      {{"custom", "C", "rtmp://a/app", "key1", false}, false, "rtmp://a/app/key1"},
      {{"custom", "C", "a.example/app", "key1", true}, false, "a.example/app/key1"},
      {{"custom", "C", "weird x://y", "key1", true}, false, "weird x://y/key1"},
      {{"custom", "S", "srt://h:9000?streamid=x", "k", true}, true, "srt://h:9000?streamid=x/k"},
      // FFmpeg finds its protocols by their lower-case names; the rest goes out as typed.
      {{"custom", "C", " RTMP://A.example/Live2 ", "Key1", true}, true, "rtmp://A.example/Live2/Key1"},
      {{"custom", "C", "Rtmps://A.example:443/App/", "Key1", true}, true, "rtmps://A.example:443/App/Key1"},
      {{"custom", "S", "SRT://H:9000", "K", true}, true, "srt://H:9000/K"},
      // A second address pasted at the end of the first would reach the old host.
      {{"custom", "C", "rtmp://old.example/livertmp://new.example/live2", "k", true}, false,
       "rtmp://old.example/livertmp://new.example/live2/k"},
      // The key already on the address would go out twice.
      {{"custom", "C", "rtmp://a/live2/key1", "key1", true}, false, "rtmp://a/live2/key1/key1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(live_destinations(c.d), c.live) << c.d.server;
    EXPECT_EQ(destination_url(c.d), c.url) << c.d.server;
  }
  std::vector<Dest> list = {cases[0].d, cases[3].d, cases[2].d};
  auto live = collect_live_destinations(list);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(destination_names(live), (std::vector<std::string>{"YT", "C"}));
  EXPECT_EQ(live_destination_keys(live), (std::vector<std::string>{"key1", "key1"}));
  EXPECT_EQ(destination_urls(live), (std::vector<std::string>{"rtmp://a/live2/key1", "rtmp://a/app/key1"}));
}

// What the server field keeps: a whole address pasted or typed after the scheme
// already there keeps only the pasted one; everything else stays as it was.
TEST(Destinations, ServerAddressKeptOnce) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {"rtmp://rtmp://127.0.0.1:1935/live", "rtmp://127.0.0.1:1935/live"},
      {"rtmp://rtmps://a.example:443/app", "rtmps://a.example:443/app"},
      {"rtmp://srt://h:9000?streamid=x", "srt://h:9000?streamid=x"},
      {"rtmp://rtmp://rtmp://a/live", "rtmp://a/live"},
      {"rtmp:// \trtmp://a/live", "rtmp://a/live"},
      {"  rtmp://rtmp://a/live ", "  rtmp://a/live "},  // blanks around stay: the trailing one keeps "Change" open
      {"rtmp://rtmp://", "rtmp://rtmp://"},              // no address after it: reported, not guessed at
      {"rtmp://rtmp:// ", "rtmp://rtmp:// "},
      {"rtmp://", "rtmp://"},
      {"rtmp://a.example/live", "rtmp://a.example/live"},
      {"rtmp://live.twitch.tv/app ", "rtmp://live.twitch.tv/app "},
      // A second address further on is reported, not guessed at.
      {"rtmp://a/app/rtmp://b", "rtmp://a/app/rtmp://b"},
      {"rtmp://a/rtmp://", "rtmp://a/rtmp://"},
      {"rtmp://old.example/livertmp://new.example/live2", "rtmp://old.example/livertmp://new.example/live2"},
      {"RTMP://a.example/Live", "RTMP://a.example/Live"},
      {"weird x://rtmp://y", "weird x://rtmp://y"},
      {"a.example/live", "a.example/live"},
      {"", ""},
      {"   ", "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(settled_server_address(c.typed), c.kept) << c.typed;
}

// A server that is no address is not live, and says why; one that is goes to
// FFmpeg with its scheme in lower case, whatever case it was typed in.
TEST(Destinations, AddressesThatAreNotOne) {
  struct Case {
    const char* server;
    const char* problem;  // empty: fine
  };
  const Case cases[] = {
      {"rtmp://rtmp://127.0.0.1:1935/live", "The server address starts with rtmp:// twice: keep only one"},
      {"rtmp://rtmp://", "The server address starts with rtmp:// twice: keep only one"},
      {"rtmp://RTMPS://a/x", "The server address starts with both rtmp:// and RTMPS://: keep only one"},
      {"rtmp://", "The server address is missing a host name"},
      {" rtmps:// ", "The server address is missing a host name"},
      {"rtmp:///live", "The server address is missing a host name"},
      {"rtmp://:1935/live", "The server address is missing a host name"},
      {"srt://", "The server address is missing a host name"},
      {"srt://?streamid=x", "The server address is missing a host name"},
      {"srt://:9000?mode=listener", ""},
      {"srt://h:9000?streamid=x", ""},
      {"  rtmp://a.example:1935/live  ", ""},
      {"rtmps://live-api-s.facebook.com:443/rtmp/", ""},
      {"rtmp://a/app/rtmp://b", "The server address holds two addresses: keep only one"},
      {"rtmp://old.example/livertmp://new.example/live2", "The server address holds two addresses: keep only one"},
      {"rtmp://a.example/live rtmps://b.example/app", "The server address holds two addresses: keep only one"},
      {"srt://h:9000?streamid=srt://x", "The server address holds two addresses: keep only one"},
      {"weird x://y", "The server address should start with rtmp://, rtmps:// or srt://"},
      {"http://a.example/live", "The server address should start with rtmp://, rtmps:// or srt://"},
      {"file:///C:/Windows/x.flv", "The server address should start with rtmp://, rtmps:// or srt://"},
      {"a.example/live", "The server address should start with rtmp://, rtmps:// or srt://"},
      {"rtmp:/a.example/live", "The server address should start with rtmp://, rtmps:// or srt://"},
      {"RTMP://a.example/live", ""},
      {"Rtmps://a.example:443/App", ""},
      {"SRT://h:9000?streamid=x", ""},
  };
  for (const auto& c : cases) {
    const auto problem = server_address_problem(c.server);
    EXPECT_EQ(problem.value_or(""), c.problem) << c.server;
    EXPECT_EQ(is_live_destination(true, c.server, "key"), problem == std::nullopt) << c.server;
    if (problem) continue;
    const std::string url = publish_address(c.server, "key");
    const std::string_view scheme = std::string_view(url).substr(0, url.find("://"));
    EXPECT_TRUE(std::ranges::none_of(scheme, [](unsigned char ch) { return std::isupper(ch); })) << url;
  }
  // A blank field waits for its address: no mistake, and not live either.
  for (const char* blank : {"", "   "}) {
    EXPECT_EQ(server_address_problem(blank), std::nullopt);
    EXPECT_FALSE(is_live_destination(true, blank, "key"));
  }
}

// A server that already ends with the stream key would publish ".../KEY/KEY":
// not live, and said without the key, which is a secret.
TEST(Destinations, AddressThatAlreadyEndsWithTheKey) {
  constexpr std::string_view kOnAddress =
      "The server address already ends with the stream key: take it off the address";
  struct Case {
    const char* server;
    const char* key;
    std::string_view problem;  // empty: fine
  };
  const Case cases[] = {
      {"rtmp://a.example/live2/abc-123", "abc-123", kOnAddress},
      {" rtmp://a.example/live2/abc-123/ ", " abc-123\t", kOnAddress},
      {" rtmp://a.example/live2/abc-123// ", " abc-123 ", kOnAddress},
      {"rtmps://live-api-s.facebook.com:443/rtmp/FB-1-2", "FB-1-2", kOnAddress},
      {"rtmp://a.example/live", "live", ""},  // a lone path part is the application
      {"rtmp://a.example/live2/xabc-123", "abc-123", ""},
      {"rtmp://a.example/live2/ABC-123", "abc-123", ""},  // keys are case-sensitive
      {"rtmp://a.example/abc-123/live2", "abc-123", ""},
      {"rtmp://a.example/live2/abc-123", "", ""},
      {"rtmp://rtmp://a.example/live2/K9x", "K9x", "The server address starts with rtmp:// twice: keep only one"},
  };
  for (const auto& c : cases) {
    const auto problem = destination_address_problem(c.server, c.key);
    EXPECT_EQ(problem.value_or(""), c.problem) << c.server;
    if (trimmed_key(c.key).empty()) continue;
    EXPECT_EQ(problem.value_or("").find(trimmed_key(c.key)), std::string::npos) << problem.value_or("");
    EXPECT_EQ(is_live_destination(true, c.server, c.key), !problem) << c.server;
  }
  // The address alone is fine: only the key makes it wrong.
  EXPECT_EQ(server_address_problem("rtmp://a.example/live2/abc-123"), std::nullopt);
}

TEST(Destinations, WorkOnTheSavedRecord) {
  static_assert(DestinationRecord<Destination>);
  const std::vector<Destination> saved = {{"youtube", "YouTube", "rtmp://a/live2", "k1", true},
                                          {"twitch", "Twitch", "rtmp://b/app", "", true}};
  const auto live = collect_live_destinations(saved);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live_output_args(live), (std::vector<std::string>{"-f", "flv", "rtmp://a/live2/k1"}));
  // A scheme saved in capitals reaches FFmpeg in lower case, secure ones with their certificate check.
  const std::vector<Destination> capitals = {{"custom", "Church", "RTMPS://a.example:443/App", "Key", true},
                                             {"custom", "Hall", "RTMP://b.example/Live", "Key2", true}};
  EXPECT_EQ(live_output_args(collect_live_destinations(capitals)),
            (std::vector<std::string>{"-flags", "+global_header", "-f", "tee",
                                      "[f=flv:onfail=ignore:tls_verify=1]rtmps://a.example:443/App/Key|"
                                      "[f=flv:onfail=ignore]rtmp://b.example/Live/Key2"}));
}

TEST(DestinationCheck, AddressesThatNeedNoNetwork) {
  struct Case {
    const char* server;
    bool ok;
    bool tested;
    std::string_view text;
  };
  const Case cases[] = {
      {"a.example/live", false, true, "The server address should start with rtmp://, rtmps:// or srt://"},
      {"", false, true, "The server address should start with rtmp://, rtmps:// or srt://"},
      {"http://a.example/live", false, true, "The server address should start with rtmp://, rtmps:// or srt://"},
      // Never the old host with a path nobody meant.
      {"rtmp://127.0.0.1:1/livertmp://127.0.0.1:2/live2", false, true,
       "The server address holds two addresses: keep only one"},
      // Nobody listens there, and that cannot be known before going live: not a pass.
      {"srt://127.0.0.1:1?x", false, false, kSrtNotChecked},
      {"SRT://anything", false, false, kSrtNotChecked},
      {"rtmp:///live", false, true, "The server address is missing a host name"},
      {"rtmp://:1935/live", false, true, "The server address is missing a host name"},
      {"rtmp://rtmp://127.0.0.1:1/live", false, true, "The server address starts with rtmp:// twice: keep only one"},
      {"srt://rtmp://h:9000", false, true, "The server address starts with both srt:// and rtmp://: keep only one"},
  };
  for (const auto& c : cases) {
    auto r = check_destination(7, c.server);
    EXPECT_EQ(r.index, 7u);
    EXPECT_EQ(r.ok, c.ok) << c.server;
    EXPECT_EQ(r.tested, c.tested) << c.server;
    EXPECT_EQ(r.text, c.text) << c.server;
  }
}

TEST(DestinationCheck, HostAndPort) {
  struct Case {
    const char* server;
    const char* host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"rtmp://a.example/live2", "a.example", 1935},  {"RTMPS://a.example/x", "a.example", 443},
      {"rtmp://a.example:8080/x", "a.example", 8080}, {"rtmps://a.example:99999/x", "a.example", 443},
      {"rtmp://a.example:/x", "a.example:", 1935},    {"rtmp://a.example:12ab/x", "a.example:12ab", 1935},
      {" rtmp://[::1]:1936 ", "[::1]", 1936},
  };
  for (const auto& c : cases) {
    CheckTarget t;
    EXPECT_FALSE(parse_check_target(c.server, t).has_value()) << c.server;
    EXPECT_EQ(t.host, c.host) << c.server;
    EXPECT_EQ(t.port, c.port) << c.server;
  }
}

TEST(DestinationCheck, ReachesALoopbackListener) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  const std::string port = std::to_string(listener.port());
  for (std::string server : {"rtmp://127.0.0.1:" + port + "/live", "RTMP://localhost:" + port}) {
    auto r = check_destination(1, server);
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_TRUE(r.text.starts_with("Reached ")) << r.text;
    EXPECT_TRUE(r.text.ends_with(" ms")) << r.text;
  }
}

TEST(DestinationCheck, RefusedPortSaysWhy) {
  const HeldLoopbackPort refusing;  // held to the end: nobody else may answer there
  ASSERT_TRUE(refusing.valid());
  const std::uint16_t closed = refusing.port();
  auto r = check_destination(2, "rtmp://127.0.0.1:" + std::to_string(closed) + "/live");
  EXPECT_FALSE(r.ok);
  const std::string prefix = "Could not reach 127.0.0.1:" + std::to_string(closed) + ": ";
  ASSERT_TRUE(r.text.starts_with(prefix)) << r.text;
  expect_system_text(r.text.substr(prefix.size()), "Connection refused");
  EXPECT_EQ(reach_error_message("h", 5, "Connection timed out"), "Could not reach h:5: Connection timed out");
}

ResolvedAddress loopback(std::uint16_t port) { return loopback_address(port); }

TEST(ConnectAny, TriesEveryAddressInTurn) {
  const HeldLoopbackPort refusing;  // held to the end: nobody else may answer there
  ASSERT_TRUE(refusing.valid());
  const std::uint16_t closed = refusing.port();
  LoopbackListener open;
  std::string error;
  Socket fd = connect_any({loopback(closed), loopback(open.port())}, 5000, error);
  EXPECT_TRUE(fd) << error;
  fd = connect_any({loopback(closed)}, 5000, error);
  EXPECT_FALSE(fd);
  expect_system_text(error, "Connection refused");
  fd = connect_any({}, 5000, error);
  EXPECT_FALSE(fd);
}

// A listener whose queue is full drops new handshakes, so a connect to it hangs:
// the stand-in for a host that does not answer.
TEST(ConnectAny, OneTimeOutForAllAddresses) {
  LoopbackListener full(0);
  ASSERT_TRUE(full.valid());
  std::vector<Socket> fillers;
  std::string error;
  // Never a blocking connect here: it would wait minutes for the kernel's retries.
  for (int i = 0; i < 2; ++i) fillers.push_back(connect_any({loopback(full.port())}, 200, error));
  const auto t0 = std::chrono::steady_clock::now();
  Socket fd = connect_any({loopback(full.port()), loopback(full.port()), loopback(full.port())}, 300, error);
  const auto took = std::chrono::steady_clock::now() - t0;
  if (fd) GTEST_SKIP() << "this kernel accepted a connection beyond the backlog";
  expect_system_text(error, "Connection timed out");
  EXPECT_LT(took, std::chrono::milliseconds(2000)) << "the time-out is shared, not per address";
}

}  // namespace
}  // namespace vesperine
