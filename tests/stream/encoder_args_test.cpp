/*
 * Checks the FFmpeg command lines built for a session as plain lists of strings; no FFmpeg process
 * is started. The session parameters go through encoder_arguments, first as one complete list and
 * then with small changes that must show up at a given place. The output arguments at the end of
 * that command line have their own builders for live and recorded output, so they are checked
 * apart from it, together with the escaping that FFmpeg's tee muxer needs. Only the recording file
 * names touch the disk, in a temporary folder.
 */
#include "stream/encoder_args.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vesperine {
namespace {

using Args = std::vector<std::string>;

// Fields not set here keep their SessionParams defaults, and the expected lists depend on that: no
// "-stats_period", "-vsync" rather than "-fps_mode", a 1280x720 output, and the short sound queue
// of 32 that a session without a recording file gets.
SessionParams base_params() {
  SessionParams p;
  p.output_args = {"-f", "flv", "rtmp://127.0.0.1/live/abcd"};
  p.ffmpeg = "/usr/bin/ffmpeg";
  p.encoder = "libx264";
  p.width = 1280;
  p.height = 720;
  p.bitrate_kbps = 4500;
  return p;
}

TEST(EncoderArgs, FullCommandLineInOrder) {
  // Order is part of the contract: FFmpeg applies options to the next input or output named after
  // them. The sound comes first, as input 0, and the pictures second, as input 1, which is why the
  // maps read "1:v" and "0:a". Swapping the inputs means swapping the maps too.
  const Args expected = {
      "-hide_banner", "-loglevel", "warning", "-nostats",                                   // 1
      "-progress", "pipe:1",                                                               // 2
      "-thread_queue_size", "32", "-probesize", "32", "-analyzeduration", "0", "-f", "f32le", "-ar", "48000",
      "-ac", "2",                                                                          // 4
      "-i", "tcp://127.0.0.1:40123?recv_buffer_size=65536",                                // 5
      "-thread_queue_size", "8", "-probesize", "32", "-analyzeduration", "0", "-f", "matroska",  // 6
      "-i", "pipe:0",                                                                      // 8
      "-map", "1:v", "-map", "0:a",                                                        // 9
      "-c:v", "libx264",                                                                   // 10
      "-preset", "veryfast", "-profile:v", "high", "-sc_threshold", "0",                   // 11
      "-s", "1280x720",                                                                    // 12
      "-pix_fmt", "yuv420p", "-vsync", "vfr", "-g", "60", "-keyint_min", "60",             // 13
      "-force_key_frames", "expr:gte(t,n_forced*2)",
      "-b:v", "4500k", "-maxrate", "4500k", "-bufsize", "9000k",                           // 14
      "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2",                           // 15
      "-f", "flv", "rtmp://127.0.0.1/live/abcd",                                           // 16
  };
  // The port lands in the sound input's address, and the 4500 kbit/s bitrate gives a buffer of
  // twice that, 9000k.
  EXPECT_EQ(encoder_arguments(base_params(), 40123), expected);
}

TEST(EncoderArgs, Variations) {
  // Each case changes the base parameters and names the arguments that must
  // then stand together, in order, somewhere in the command line.
  struct Case {
    // Printed when a case fails, but also compared in the loop below: renaming "output args last"
    // would silently switch off its extra check.
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(SessionParams&);
    Args present;
    // Each of these is looked for on its own, anywhere in the list, and as a whole argument: "-r"
    // does not match "-ar".
    Args absent;
  };
  // Many runs include the argument that follows the changed part, which proves nothing else was
  // added there: "-s" straight after "veryfast" means the qsv encoder gets no further option.
  const Case cases[] = {
      {"stats period right after progress", [](SessionParams& p) { p.stats_period = true; },
       {"-progress", "pipe:1", "-stats_period", "1", "-thread_queue_size", "32"}, {}},
      {"a recording queues all its sound", [](SessionParams& p) { p.file = "/r.mp4"; },
       {"-thread_queue_size", "1024", "-probesize", "32", "-analyzeduration", "0", "-f", "f32le", "-ar", "48000", "-ac",
        "2", "-i", "tcp://127.0.0.1:1", "-thread_queue_size", "8"},
       {}},
      {"no stats period when clear", [](SessionParams&) {}, {"-progress", "pipe:1", "-thread_queue_size"},
       {"-stats_period"}},
      {"hd1080 scales the output only", [](SessionParams& p) { p.hd1080 = true; },
       {"-f", "matroska", "-i", "pipe:0", "-map"}, {"1280x720"}},
      {"pictures keep their times", [](SessionParams& p) { p.fps_mode = true; },
       {"-pix_fmt", "yuv420p", "-fps_mode", "vfr", "-g"}, {"-vsync", "-r", "-framerate"}},
      {"older FFmpeg names the same thing", [](SessionParams&) {}, {"-pix_fmt", "yuv420p", "-vsync", "vfr", "-g"},
       {"-fps_mode", "-r", "-framerate"}},
      {"hd1080 output size", [](SessionParams& p) { p.hd1080 = true; }, {"-s", "1920x1080", "-pix_fmt", "yuv420p"},
       {}},
      {"capitalised encoder gets no options", [](SessionParams& p) { p.encoder = "LIBX264"; },
       {"-c:v", "LIBX264", "-s", "1280x720", "-pix_fmt", "yuv420p"}, {"-preset"}},
      {"vaapi gets no options", [](SessionParams& p) { p.encoder = "h264_vaapi"; },
       {"-c:v", "h264_vaapi", "-s", "1280x720", "-pix_fmt"}, {"-preset"}},
      {"empty encoder is passed on", [](SessionParams& p) { p.encoder = ""; }, {"-c:v", "", "-s", "1280x720"}, {}},
      {"qsv", [](SessionParams& p) { p.encoder = "h264_qsv"; }, {"-c:v", "h264_qsv", "-preset", "veryfast", "-s"},
       {}},
      {"amf", [](SessionParams& p) { p.encoder = "h264_amf"; },
       {"-c:v", "h264_amf", "-usage", "lowlatency", "-rc", "cbr", "-s"}, {}},
      {"nvenc", [](SessionParams& p) { p.encoder = "h264_nvenc"; },
       {"-c:v", "h264_nvenc", "-preset", "p4", "-tune", "ll", "-rc", "cbr", "-s"}, {}},
      {"videotoolbox", [](SessionParams& p) { p.encoder = "h264_videotoolbox"; },
       {"-c:v", "h264_videotoolbox", "-realtime", "1", "-allow_sw", "1", "-profile:v", "high", "-s"}, {}},
      {"bitrate", [](SessionParams& p) { p.bitrate_kbps = 6000; },
       {"-b:v", "6000k", "-maxrate", "6000k", "-bufsize", "12000k"}, {}},
      {"output args last", [](SessionParams& p) { p.output_args = {"-f", "mp4", "x.mp4"}; },
       {"-ac", "2", "-f", "mp4", "x.mp4"}, {}},
  };
  for (const auto& c : cases) {
    // Fresh parameters for each case, so no change leaks into the next one.
    SessionParams p = base_params();
    c.change(p);
    const Args args = encoder_arguments(p, 1);
    auto it = std::search(args.begin(), args.end(), c.present.begin(), c.present.end());
    EXPECT_NE(it, args.end()) << c.what;
    for (const auto& a : c.absent) EXPECT_EQ(std::find(args.begin(), args.end(), a), args.end()) << c.what;
    if (std::string(c.what) == "output args last") {
      // The search alone would still pass if something followed the run, so the last argument is
      // checked as well.
      EXPECT_EQ(args.back(), "x.mp4");
    }
  }
}

// One backslash goes before each of "|", "[", "]", "\" and "'"; colons, question marks and
// non-ASCII text pass unchanged. So a|b becomes a\|b, written with doubled backslashes in the
// source.
TEST(EncoderArgs, EscapeTeeUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {"rtmp://host/app/key", "rtmp://host/app/key"},
      {"a|b[c]d\\e'f", "a\\|b\\[c\\]d\\\\e\\'f"},
      {"srt://h:9000?streamid=é漢", "srt://h:9000?streamid=é漢"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_tee_url(in), out) << in;
}

TEST(EncoderArgs, LiveOutputArgs) {
  // A single URL is written directly by the flv muxer. Two or more share one encode through tee,
  // where onfail=ignore lets the remaining outputs carry on when one fails.
  EXPECT_EQ(live_output_args_for_urls({"rtmp://a/live/k1"}), (Args{"-f", "flv", "rtmp://a/live/k1"}));
  EXPECT_EQ(live_output_args_for_urls({"rtmp://a/live/k1", "rtmp://b/x|y"}),
            (Args{"-flags", "+global_header", "-f", "tee",
                  "[f=flv:onfail=ignore]rtmp://a/live/k1|[f=flv:onfail=ignore]rtmp://b/x\\|y"}));
  // Only a list of exactly one URL takes the direct form; an empty list gives the tee form with an
  // empty target.
  EXPECT_EQ(live_output_args_for_urls({}), (Args{"-flags", "+global_header", "-f", "tee", ""}));

  // A type local to this test works because live_output_args relies on the member names, not on
  // one particular destination type.
  struct Dest {
    std::string service, name, server, key;
    bool enabled;
  };
  // The blanks around server and key must be trimmed before the two are joined with a slash, or
  // they would end up inside the URL.
  std::vector<Dest> list = {{"youtube", "YouTube", " rtmp://a/live2 ", " k1 ", true}};
  EXPECT_EQ(live_output_args(list), (Args{"-f", "flv", "rtmp://a/live2/k1"}));
  EXPECT_EQ(live_output_args(list, "/etc/ssl/certs/ca-certificates.crt"), (Args{"-f", "flv", "rtmp://a/live2/k1"}));
}

TEST(EncoderArgs, RtmpsOutputsCheckTheServersCertificate) {
  // Only rtmps:// outputs get the TLS options, each on its own output; RTMP and
  // SRT stay exactly as they were.
  const std::string ca = "/etc/ssl/certs/ca-certificates.crt";
  struct Case {
    std::vector<std::string> urls;
    std::string ca_file;
    Args expected;
  };
  // The scheme is matched without regard to case, yet the URL keeps its spelling. In the tee form
  // the TLS options go inside the brackets of the output they belong to, and the "|" in a key is
  // escaped so that it does not start another output.
  const Case cases[] = {
      {{"rtmps://a:443/rtmp/k1"}, ca, {"-f", "flv", "-tls_verify", "1", "-ca_file", ca, "rtmps://a:443/rtmp/k1"}},
      {{"RTMPS://a/rtmp/k1"}, ca, {"-f", "flv", "-tls_verify", "1", "-ca_file", ca, "RTMPS://a/rtmp/k1"}},
      // No bundle known: FFmpeg's TLS library checks against its own default.
      {{"rtmps://a/rtmp/k1"}, "", {"-f", "flv", "-tls_verify", "1", "rtmps://a/rtmp/k1"}},
      {{"srt://a:9000?streamid=k"}, ca, {"-f", "flv", "srt://a:9000?streamid=k"}},
      {{"rtmp://a/live/k1", "rtmps://b/rtmp/k|2", "srt://c:9000"},
       ca,
       {"-flags", "+global_header", "-f", "tee",
        "[f=flv:onfail=ignore]rtmp://a/live/k1|"
        "[f=flv:onfail=ignore:tls_verify=1:ca_file=/etc/ssl/certs/ca-certificates.crt]rtmps://b/rtmp/k\\|2|"
        "[f=flv:onfail=ignore]srt://c:9000"}},
      {{"rtmp://a/live/k1", "rtmps://b/rtmp/k2"},
       "",
       {"-flags", "+global_header", "-f", "tee",
        "[f=flv:onfail=ignore]rtmp://a/live/k1|[f=flv:onfail=ignore:tls_verify=1]rtmps://b/rtmp/k2"}},
  };
  // The failure message reads the first URL, so each case needs at least one.
  for (const auto& c : cases) EXPECT_EQ(live_output_args_for_urls(c.urls, c.ca_file), c.expected) << c.urls[0];
}

// A colon matters only to the second reading, so it gets two backslashes: \\: becomes \: and then
// a bare colon. A quote matters to both and gets three: \\\' becomes \' and then the quote. "|"
// and "[" need one, and a backslash itself becomes four.
TEST(EncoderArgs, EscapeTeeOption) {
  // A value passes two readings: the slave list (split at "|") and the option
  // list (split at ":" and "]"), each dropping one level of "\".
  const std::pair<std::string, std::string> cases[] = {
      {"/etc/ssl/certs/ca.crt", "/etc/ssl/certs/ca.crt"},
      {"C:\\ca.crt", "C\\\\:\\\\\\\\ca.crt"},
      {"/a b/c'd]e|f[g", "/a\\\\ b/c\\\\\\'d\\\\\\]e\\|f\\[g"},
      {"/é漢/ca.crt", "/é漢/ca.crt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_tee_option(in), out) << in;
}

TEST(EncoderArgs, RecordingOutputArgs) {
  // The fragment duration is in microseconds, so 1000000 closes a fragment after about a second
  // instead of waiting for the next key frame, 2 s apart. The path stays one argument, so its
  // spaces need no quoting.
  EXPECT_EQ(recording_output_args("/videos/Service 2024-03-10 09-58-02.mp4"),
            (Args{"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000",
                  "-flush_packets", "1", "-f", "mp4", "/videos/Service 2024-03-10 09-58-02.mp4"}));
#ifndef _WIN32
  // Linux names are bytes and may not be UTF-8; FFmpeg is given valid text.
  EXPECT_EQ(recording_output_args(std::string("/v/bad\xff.mp4")).back(), "/v/bad\xEF\xBF\xBD.mp4");
#endif
}

TEST(EncoderArgs, RecordingFileNeverReusesAName) {
  test::TempDir dir;
  const std::string t = "2024-03-10 09-58-02";
  auto first = recording_file_path(dir.path(), t);
  EXPECT_EQ(first.filename(), "Service 2024-03-10 09-58-02.mp4");
  // Asking for a path does not create the file; the name counts as taken only once something
  // exists there.
  test::write_file(first, "x");
  auto second = recording_file_path(dir.path(), t);
  EXPECT_EQ(second.filename(), "Service 2024-03-10 09-58-02 (2).mp4");
  test::write_file(second, "x");
  EXPECT_EQ(recording_file_path(dir.path(), t).filename(), "Service 2024-03-10 09-58-02 (3).mp4");
#ifndef _WIN32
  // A dangling link is a taken name too. (Windows lets only privileged users
  // make links, and wine none at all.)
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "Service 2024-03-10 09-58-02 (3).mp4");
  // The link's target does not exist, so a check that follows links would call the name free and
  // return (3) again.
  EXPECT_EQ(recording_file_path(dir.path(), t).filename(), "Service 2024-03-10 09-58-02 (4).mp4");
#endif
}

}  // namespace
}  // namespace vesperine
