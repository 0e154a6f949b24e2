// The quit signals: caught in this process and handed to a wake function, and
// end to end, the real program under Xvfb closing properly on each of them.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>

#include "platform/quit_signals.h"
#include "support/test_env.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>

#include "model/defaults.h"
#include "model/json.h"
#include "model/saved.h"
#include "platform/process.h"
#include "platform/window_list.h"
#include "support/pulse_server.h"
#include "support/xvfb.h"
#endif

namespace vesperine {
namespace {

TEST(QuitSignals, OnlyOneAtATime) {
  QuitSignals first;
  ASSERT_EQ(first.error(), "");
  QuitSignals second;
  EXPECT_NE(second.error(), "");
}

#ifdef _WIN32
// The end of the session as a GUI window gets it. A message-only window stands
// in for the program's; the messages are those the system sends.
TEST(QuitSignals, TheSessionsEndClosesThroughTheShellOnlyWhenItIsSure) {
  QuitSignals caught;
  ASSERT_EQ(caught.error(), "");
  std::atomic<int> wakes{0};
  set_quit_wake([&] { ++wakes; });
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VesperineSessionTest";
  ::RegisterClassW(&window_class);
  const HWND window = ::CreateWindowExW(0, L"VesperineSessionTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        window_class.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  int closes = 0;
  watch_session_end(window, [&] {
    EXPECT_TRUE(quit_requested()) << "recorded before the close runs";
    ++closes;
  });

  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  ::SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);  // called off
  EXPECT_FALSE(quit_requested());
  EXPECT_EQ(closes, 0);

  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(quit_requested());
  EXPECT_EQ(quit_signal_number(), SIGTERM);
  EXPECT_EQ(wakes.load(), 2);

  // Let go: the window's own procedure answers again.
  watch_session_end(window, [&] { ++closes; });
  watch_session_end(nullptr, {});
  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(closes, 1);
  set_quit_wake({});
  ::DestroyWindow(window);
}
#else

struct NamedSignal {
  int number;
  const char* name;
};
void PrintTo(const NamedSignal& s, std::ostream* os) { *os << s.name; }
constexpr NamedSignal kQuitSignalTable[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

bool handler_is_default(int sig) {
  struct sigaction sa {};
  ::sigaction(sig, nullptr, &sa);
  return sa.sa_handler == SIG_DFL;
}

TEST(QuitSignals, EachSignalIsRecordedAndWakesTheWatcherThenTheDefaultComesBack) {
  for (const NamedSignal& s : kQuitSignalTable) {
    SCOPED_TRACE(s.name);
    std::atomic<int> wakes{0};
    {
      QuitSignals caught;
      ASSERT_EQ(caught.error(), "");
      EXPECT_FALSE(quit_requested());
      set_quit_wake([&] { ++wakes; });
      ASSERT_EQ(std::raise(s.number), 0);
      EXPECT_TRUE(test::eventually([&] { return wakes.load() == 1; }));
      EXPECT_TRUE(quit_requested());
      EXPECT_EQ(quit_signal_number(), s.number);
      // A second signal wakes again but the first one stays the reason.
      ASSERT_EQ(std::raise(SIGTERM == s.number ? SIGINT : SIGTERM), 0);
      EXPECT_TRUE(test::eventually([&] { return wakes.load() == 2; }));
      EXPECT_EQ(quit_signal_number(), s.number);
      EXPECT_FALSE(handler_is_default(s.number));
      set_quit_wake({});
    }
    EXPECT_TRUE(handler_is_default(s.number));
  }
}

TEST(QuitSignals, ASignalIgnoredAtStartStaysIgnored) {
  // How nohup starts a program: SIGHUP must not close it.
  std::signal(SIGHUP, SIG_IGN);
  {
    QuitSignals caught;
    ASSERT_EQ(caught.error(), "");
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_FALSE(quit_requested());
  }
  struct sigaction sa {};
  ::sigaction(SIGHUP, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
  std::signal(SIGHUP, SIG_DFL);
}

// ---- The real program ----

class ProgramQuitSignal : public testing::TestWithParam<NamedSignal> {};

// The saved file says the program was on air with output 1 black; a start always
// clears that, so the file the program writes as it closes says otherwise.
TEST_P(ProgramQuitSignal, SavesAndExitsWithStatusZero) {
  const NamedSignal sig = GetParam();
  test::PulseServer pulse;  // the program's sound goes here, never to a desktop server
  ASSERT_TRUE(pulse.running()) << pulse.error();
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::TempDir dir;
  KnownFolders folders;
  folders.roaming_data = dir.path() / "config";
  folders.profile = dir.path() / "home";
  folders.videos = dir.path() / "home" / "Videos";
  folders.temp = dir.path() / "tmp";
  for (const auto& p : {*folders.roaming_data, *folders.profile, folders.temp}) std::filesystem::create_directories(p);

  Saved before{settings_default(folders), sample_library(), live_state_default()};
  before.settings.church_name = "St Quentin by the Signal";
  before.state.is_live = true;
  before.state.outputs[0].black = true;
  SavedFile file(folders);
  ASSERT_TRUE(file.write_saved(before));

  SpawnOptions options;
  options.stderr_mode = Stdio::Inherit;  // its messages, if any, show in the test's output
  SpawnResult started = spawn_process({"env", "HOME=" + folders.profile->string(),
                                       "XDG_CONFIG_HOME=" + folders.roaming_data->string(),
                                       "TMPDIR=" + folders.temp.string(), "DISPLAY=" + x.display(), VESPERINE_PROGRAM},
                                      options);
  ASSERT_TRUE(started.ok()) << started.error;
  Process& program = *started.process;

  // The window is made before the App, but the signal is caught before either.
  std::optional<ExitStatus> early;
  const bool shown = test::eventually(
      [&] {
        early = program.try_wait();
        return early || find_window_by_title(x.display(), "Vesperine: church live & projection").has_value();
      },
      std::chrono::seconds(90), std::chrono::milliseconds(50));
  ASSERT_FALSE(early) << "the program ended before its window showed";
  ASSERT_TRUE(shown);
  ASSERT_EQ(::kill(program.pid(), sig.number), 0);

  std::optional<ExitStatus> status = program.wait_for(90'000);
  if (!status) program.kill();
  ASSERT_TRUE(status) << "still running after " << sig.name;
  EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
  EXPECT_EQ(status->code, 0);

  const SavedParse after = parse_saved(test::read_file(file.file_path()), settings_default(folders));
  ASSERT_TRUE(after.saved);
  EXPECT_FALSE(after.saved->state.is_live);
  EXPECT_FALSE(after.saved->state.outputs[0].black);
  EXPECT_EQ(after.saved->settings.church_name, "St Quentin by the Signal");
  EXPECT_EQ(after.saved->library, before.library);
}

INSTANTIATE_TEST_SUITE_P(EachSignal, ProgramQuitSignal, testing::ValuesIn(kQuitSignalTable),
                         [](const testing::TestParamInfo<NamedSignal>& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace vesperine
