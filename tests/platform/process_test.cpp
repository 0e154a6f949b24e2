#include "platform/process.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono;

std::string read_all(UniqueFd fd) {
  std::string s;
  char buf[4096];
  long n;
  while ((n = read_some(fd.get(), buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

SpawnOptions with_stdout_pipe() {
  SpawnOptions o;
  o.stdout_mode = Stdio::Pipe;
  return o;
}

std::string tool() { return test::stand_in_tool().string(); }

// What the child sees is exactly what was given: no shell, and on Windows a
// command line that its C runtime splits back into the same arguments.
TEST(Process, PassesArgumentsVerbatimWithoutAShell) {
  auto r = spawn_process({tool(), "args", "a b; echo x", "$HOME", "*", "", "tab\there", "say \"hi\"",
                          "C:\\dir with space\\", "back\\\"slash", "Gr\u00fc\u00dfe \U0001F600"},
                         with_stdout_pipe());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(read_all(r.process->take_stdout()),
            "a b; echo x|$HOME|*||tab\there|say \"hi\"|C:\\dir with space\\|back\\\"slash|Gr\u00fc\u00dfe \U0001F600|");
  EXPECT_TRUE(r.process->wait().success());
}

TEST(WindowsCommandLine, QuotesAsTheCRuntimeReadsBack) {
  const struct {
    std::vector<std::string> argv;
    std::string line;
  } cases[] = {
      {{"ffmpeg.exe", "-i", "pipe:0"}, "ffmpeg.exe -i pipe:0"},
      {{"C:\\Program Files\\ffmpeg.exe", "x"}, "\"C:\\Program Files\\ffmpeg.exe\" x"},
      {{"p", ""}, "p \"\""},
      {{"p", "a b", "tab\tx"}, "p \"a b\" \"tab\tx\""},
      {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
      {{"p", "a\\b\\"}, "p a\\b\\"},                         // no quotes: backslashes as they are
      {{"p", "C:\\dir with space\\"}, "p \"C:\\dir with space\\\\\""},  // doubled before the closing quote
      {{"p", "back\\\"slash"}, "p \"back\\\\\\\"slash\""},      // 2n+1 before a quote
      {{"p", "Gr\u00fc\u00dfe", "\U0001F600 x"}, "p Gr\u00fc\u00dfe \"\U0001F600 x\""},
      {{"C:\\dir\\", "a"}, "C:\\dir\\ a"},                     // the program name takes no escapes
  };
  for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.argv), c.line) << c.line;
}

TEST(Process, ReportsAProgramThatCannotStart) {
  for (const char* name : {"no-such-program-vesperine", "/nonexistent/dir/ffmpeg"}) {
    auto r = spawn_process({name}, {});
    EXPECT_FALSE(r.ok()) << name;
    EXPECT_FALSE(r.error.empty()) << name;
  }
  EXPECT_FALSE(spawn_process({}, {}).ok());
}

#ifndef _WIN32
// Both failures found before the start (PATH lookup) and those of execve in the
// child come back as the system's text.
TEST(Process, ReportsAProgramThatCannotStartWithTheSystemText) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"no-such-program-vesperine", "No such file or directory"},
      {"/nonexistent/dir/ffmpeg", "No such file or directory"},
      {"/etc/passwd", "Permission denied"},
      {"/tmp", "Permission denied"},
  };
  for (const auto& c : cases) {
    auto r = spawn_process({c.name}, {});
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
  EXPECT_EQ(spawn_process({}, {}).error, "Invalid argument");
}
#endif

TEST(Process, ExitCodesKillAndTryWait) {
  auto three = spawn_process({tool(), "exit", "3"}, {});
  ASSERT_TRUE(three.ok());
  ExitStatus s = three.process->wait();
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 3);
  EXPECT_FALSE(s.success());

  auto sleeper = spawn_process({tool(), "sleep", "30000"}, {});
  ASSERT_TRUE(sleeper.ok());
  EXPECT_FALSE(sleeper.process->try_wait().has_value());
  EXPECT_TRUE(sleeper.process->kill());
  s = sleeper.process->wait();
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.signal, kKillSignal);
  EXPECT_FALSE(sleeper.process->kill()) << "a reaped child is never signalled (its pid may be reused)";
  EXPECT_EQ(sleeper.process->try_wait()->signal, kKillSignal);
}

TEST(Process, StdinPipeRoundTrip) {
  SpawnOptions o;
  o.stdin_mode = Stdio::Pipe;
  o.stdout_mode = Stdio::Pipe;
  auto r = spawn_process({tool(), "echo-in"}, o);
  ASSERT_TRUE(r.ok());
  UniqueFd in = r.process->take_stdin();
  ASSERT_TRUE(write_all(in.get(), "hello\n"));
  in.reset();
  EXPECT_EQ(read_all(r.process->take_stdout()), "hello\n");
  EXPECT_TRUE(r.process->wait().success());
}

// An encoder only finishes its file when it sees the end of its input; a later
// child that inherited our end of that pipe would keep it open for ever.
TEST(Process, PipeEndsDoNotLeakIntoLaterChildren) {
  SpawnOptions o;
  o.stdin_mode = Stdio::Pipe;
  auto first = spawn_process({tool(), "drain"}, o);
  ASSERT_TRUE(first.ok());
  UniqueFd first_in = first.process->take_stdin();
  auto second = spawn_process({tool(), "sleep", "30000"}, {});
  ASSERT_TRUE(second.ok());

  first_in.reset();
  auto s = first.process->wait_for(20000);
  EXPECT_TRUE(s.has_value()) << "the first child never saw the end of its input";
  second.process->kill();
  second.process->wait();
}

#ifndef _WIN32
TEST(Process, OnlyStdioIsOpenInAChild) {
  // Nothing but stdio (and ls's own directory handle) is open in a child.
  auto ls = spawn_process({"ls", "/proc/self/fd"}, with_stdout_pipe());
  ASSERT_TRUE(ls.ok());
  EXPECT_EQ(read_all(ls.process->take_stdout()), "0\n1\n2\n3\n");
  ls.process->wait();
}
#endif

TEST(Process, WriteToADeadReaderFailsInsteadOfKillingTheProgram) {
  ignore_sigpipe();
  SpawnOptions o;
  o.stdin_mode = Stdio::Pipe;
  auto r = spawn_process({tool(), "exit", "0"}, o);
  ASSERT_TRUE(r.ok());
  UniqueFd in = r.process->take_stdin();
  r.process->wait();
  std::string big(1 << 20, 'x');
  EXPECT_FALSE(write_all(in.get(), big));
  EXPECT_EQ(errno, EPIPE);
}

#ifndef _WIN32
// The child starts with SIGPIPE back to default and no signal blocked, even
// when the starting thread blocks some (and every signal is blocked in the
// program while the child is being set up).
TEST(Process, ChildGetsDefaultSigpipeAndAnEmptyMask) {
  ignore_sigpipe();
  std::string status;
  std::thread([&] {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    auto r = spawn_process({"cat", "/proc/self/status"}, with_stdout_pipe());
    if (!r.ok()) return;
    status = read_all(r.process->take_stdout());
    r.process->wait();
  }).join();

  auto mask = [&](const std::string& field) {
    const auto at = status.find(field + ":");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
  };
  EXPECT_EQ(mask("SigBlk"), 0u) << status;
  EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << status;
}

// Run only as the helper process of the next test: starts a child that must die
// with its program from a thread that ends at once, tells its pid, and waits
// to be killed.
TEST(ProcessHelper, DISABLED_StartsAChildFromAShortLivedThread) {
  struct stat in {};
  if (fstat(0, &in) != 0 || !S_ISFIFO(in.st_mode)) GTEST_SKIP() << "only run by the test that needs it";
  pid_t child = -1;
  std::thread([&] {
    SpawnOptions o;
    o.die_with_parent = true;
    auto r = spawn_process({"sleep", "30"}, o);
    if (r.ok()) {
      child = r.process->pid();
      r.process.reset();  // left running; reaped in the background
    }
  }).join();
  ASSERT_GT(child, 0);
  const std::string line = "child " + std::to_string(child) + "\n";
  ASSERT_TRUE(write_all(1, line));
  char c;
  read_some(0, &c, 1);
}

// 'R', 'S', 'Z', ...; 0 when there is no such process.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST(Process, DieWithParentFollowsTheProgramNotTheStartingThread) {
  // Orphans of the helper come to this process, so the test can wait for its
  // child and see how it ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Restore {
    ~Restore() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } restore;

  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  SpawnOptions o;
  o.stdin_mode = Stdio::Pipe;
  o.stdout_mode = Stdio::Pipe;
  auto helper = spawn_process({self, "--gtest_also_run_disabled_tests",
                               "--gtest_filter=ProcessHelper.DISABLED_StartsAChildFromAShortLivedThread"},
                              o);
  ASSERT_TRUE(helper.ok()) << helper.error;
  UniqueFd helper_in = helper.process->take_stdin();
  UniqueFd helper_out = helper.process->take_stdout();
  LineReader lines(helper_out.get());
  pid_t child = -1;
  std::string line;
  while (child < 0 && lines.next(line)) {
    if (line.rfind("child ", 0) == 0) child = std::stoi(line.substr(6));
  }
  ASSERT_GT(child, 0) << "the helper did not start its child";

  // The thread that started it has ended; the child must still run. Loose:
  // when it was tied to that thread it died within a millisecond.
  std::this_thread::sleep_for(milliseconds(200));
  const char state = process_state(child);
  EXPECT_TRUE(state == 'S' || state == 'R') << "state " << (state ? state : '-');

  helper.process->kill();
  helper.process->wait();
  int st = 0;
  pid_t got = 0;
  const auto until = steady_clock::now() + seconds(5);
  while (steady_clock::now() < until) {
    got = waitpid(child, &st, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    if (got != 0) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  if (got == 0) {
    ::kill(child, SIGKILL);
    waitpid(child, &st, 0);
    FAIL() << "the child outlived its program";
  }
  if (got < 0) {
    // Under load the dying helper can collect its own child before the orphan
    // reaches us; then it is simply gone, which is what matters here.
    ASSERT_EQ(errno, ECHILD);
    EXPECT_NE(process_state(child), 'S');
    EXPECT_NE(process_state(child), 'R');
    return;
  }
  ASSERT_EQ(got, child);
  EXPECT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGKILL);
}

#endif  // the signal and /proc tests

#ifdef _WIN32
// Run only as the helper process of the next test: from a thread that ends at
// once, starts a player-like child (dies with the program) and an encoder-like
// one (must be let finish), tells their ids, and waits to be killed.
TEST(ProcessHelper, DISABLED_StartsAPlayerAndAnEncoder) {
  if (!::testing::GTEST_FLAG(also_run_disabled_tests)) GTEST_SKIP() << "only run by the test that needs it";
  ProcessId player = -1, encoder = -1;
  std::thread([&] {
    SpawnOptions o;
    o.die_with_parent = true;
    auto p = spawn_process({tool(), "sleep", "60000"}, o);
    auto e = spawn_process({tool(), "sleep", "60000"}, {});
    if (p.ok() && e.ok()) {
      player = p.process->pid();
      encoder = e.process->pid();
    }
  }).join();
  ASSERT_GT(player, 0);
  const std::string line = "children " + std::to_string(player) + " " + std::to_string(encoder) + "\n";
  ASSERT_TRUE(write_all(1, line));
  char c;
  read_some(0, &c, 1);
}

TEST(Process, PlayersEndWithTheProgramEncodersDoNot) {
  char self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  SpawnOptions o;
  o.stdin_mode = Stdio::Pipe;
  o.stdout_mode = Stdio::Pipe;
  auto helper = spawn_process(
      {self, "--gtest_also_run_disabled_tests", "--gtest_filter=ProcessHelper.DISABLED_StartsAPlayerAndAnEncoder"}, o);
  ASSERT_TRUE(helper.ok()) << helper.error;
  UniqueFd helper_in = helper.process->take_stdin();
  UniqueFd helper_out = helper.process->take_stdout();
  LineReader lines(helper_out.get());
  ProcessId player = -1, encoder = -1;
  std::string line;
  while (player < 0 && lines.next(line)) {
    if (line.rfind("children ", 0) == 0) {
      std::istringstream words(line.substr(9));
      words >> player >> encoder;
    }
  }
  ASSERT_GT(player, 0) << "the helper did not start its children";
  EXPECT_TRUE(process_running(player)) << "the starting thread's end must not end it";

  helper.process->kill();
  helper.process->wait();
  EXPECT_TRUE(test::eventually([&] { return !process_running(player); }, seconds(20))) << "the player outlived its program";
  EXPECT_TRUE(process_running(encoder)) << "an encoder is let finish its file";
  const HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(encoder));
  if (h) {
    ::TerminateProcess(h, 1);
    ::CloseHandle(h);
  }
}

// A player or decoder that the system will not tie to the program is not
// started at all, rather than left to outlive it; encoders start as before.
TEST(Process, NoPlayerStartsWithoutTheJobThatEndsIt) {
  struct Restore {
    ~Restore() { refuse_kill_on_close_job_for_tests(false); }
  } restore;
  test::TempDir dir;
  const std::string player_ran = (dir.path() / "player-ran").string();
  const std::string encoder_ran = (dir.path() / "encoder-ran").string();
  SpawnOptions player;
  player.die_with_parent = true;

  refuse_kill_on_close_job_for_tests(true);
  auto refused = spawn_process({tool(), "touch", player_ran}, player);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("close together with Vesperine"), std::string::npos) << refused.error;
  auto encoder = spawn_process({tool(), "touch", encoder_ran}, {});
  ASSERT_TRUE(encoder.ok()) << encoder.error;
  EXPECT_TRUE(encoder.process->wait().success());
  EXPECT_TRUE(std::filesystem::exists(encoder_ran));
  EXPECT_FALSE(std::filesystem::exists(player_ran)) << "the refused player ran anyway";

  // Once the system allows the job again, players start again.
  refuse_kill_on_close_job_for_tests(false);
  auto allowed = spawn_process({tool(), "touch", player_ran}, player);
  ASSERT_TRUE(allowed.ok()) << allowed.error;
  EXPECT_TRUE(allowed.process->wait().success());
  EXPECT_TRUE(std::filesystem::exists(player_ran));
}
#endif

#ifdef _WIN32
// When the C runtime has no descriptor left for a pipe the caller asked for,
// the start fails with its reason and the child does not run on unheard.
TEST(Process, AStartWithNoDescriptorLeftForItsPipeFails) {
  test::TempDir dir;
  const std::string ran = (dir.path() / "ran").string();
  std::vector<int> taken;
  for (int fd; taken.size() < 20000 && (fd = ::_open("NUL", _O_RDONLY)) >= 0;) taken.push_back(fd);
  ASSERT_FALSE(taken.empty());
  SpawnOptions piped;
  piped.stdout_mode = Stdio::Pipe;
  auto r = spawn_process({tool(), "sleep", "5000"}, piped);
  for (int fd : taken) ::_close(fd);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "Too many files are open to talk to the program");

  // With descriptors free again, starts work as before.
  auto again = spawn_process({tool(), "touch", ran}, piped);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_TRUE(again.process->wait().success());
  EXPECT_TRUE(std::filesystem::exists(ran));
}
#endif

// Many threads start children at once, with and without the starter thread.
TEST(Process, ConcurrentStartsFromManyThreads) {
#ifdef _WIN32
  constexpr int kRounds = 5;  // a start under wine takes tens of milliseconds
#else
  constexpr int kRounds = 20;
#endif
  std::atomic<int> ok{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  auto failed = [&](const std::string& word, const std::string& what) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(word + ": " + what);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        SpawnOptions o;
        o.stdout_mode = Stdio::Pipe;
        o.die_with_parent = (t + i) % 2 == 0;
        const std::string word = std::to_string(t) + "-" + std::to_string(i);
        auto r = spawn_process({tool(), "args", word}, o);
        if (!r.ok()) {
          failed(word, "not started: " + r.error);
          continue;
        }
        const std::string out = read_all(r.process->take_stdout());
        const ExitStatus status = r.process->wait();
        if (out != word + "|") failed(word, "printed \"" + out + "\"");
        else if (!status.success())
          failed(word, "ended with code " + std::to_string(status.code) + ", signal " + std::to_string(status.signal));
        else
          ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string why;
  for (const std::string& f : failures) why += "\n  " + f;
  EXPECT_EQ(ok.load(), 8 * kRounds) << why;
}

TEST(Process, DroppedChildIsReapedInTheBackground) {
  ProcessId pid;
  {
    auto r = spawn_process({tool(), "exit", "0"}, {});
    ASSERT_TRUE(r.ok());
    pid = r.process->pid();
  }
  // Loose real-time check: the background waiter collects it soon.
  EXPECT_TRUE(test::eventually([&] { return !process_running(pid); }, seconds(20))) << "child left as a zombie";
}

TEST(RunWithTimeout, CapturesBothStreams) {
  test::TempDir dir;
  const auto both = test::stand_in_program(dir.path(), "both", "out out\\n\nerr err\\n\nout [\necho-in\nout ]\\n\n");
  auto r = run_with_timeout({both.string()}, true, true, 60000);
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.out, "out\n[]\n") << "stdin must be an empty input";
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.timed_out);
}

TEST(RunWithTimeout, KillsAndWaitsForAHangingProgram) {
  for (bool capture : {true, false}) {
    const auto t0 = steady_clock::now();
    auto r = run_with_timeout({tool(), "sleep", "30000"}, capture, capture, 200);
    const auto took = steady_clock::now() - t0;
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.success());
    ASSERT_TRUE(r.status.has_value());
    EXPECT_EQ(r.status->signal, kKillSignal);
    EXPECT_LT(took, seconds(20)) << "not left to run its 30 s";
  }
}

TEST(RunWithTimeout, NotStarted) {
  auto r = run_with_timeout({"/nonexistent/ffmpeg", "-version"}, true, true);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.success());
  EXPECT_FALSE(r.error.empty());
#ifndef _WIN32
  EXPECT_EQ(r.error, "No such file or directory");
#endif
}

TEST(LineReader, SplitsAtEveryLineEnding) {
  auto r = spawn_process({tool(), "out", "a\\r\\nb\\rc\\n\\nd\\r\\r\\ne"}, with_stdout_pipe());
  ASSERT_TRUE(r.ok()) << r.error;
  UniqueFd rd = r.process->take_stdout();
  LineReader reader(rd.get());
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d", "", "e"}));
  r.process->wait();
}

}  // namespace
}  // namespace vesperine
