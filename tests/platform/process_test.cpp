#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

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

TEST(Process, PassesArgumentsVerbatimWithoutAShell) {
  auto r = spawn_process({"printf", "%s|", "a b; echo x", "$HOME", "*"}, with_stdout_pipe());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(read_all(r.process->take_stdout()), "a b; echo x|$HOME|*|");
  EXPECT_TRUE(r.process->wait().success());
}

TEST(Process, ReportsAMissingProgramWithTheSystemText) {
  for (const char* name : {"no-such-program-vesperine", "/nonexistent/dir/ffmpeg"}) {
    auto r = spawn_process({name}, {});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, "No such file or directory") << name;
  }
}

TEST(Process, ExitCodesSignalsAndTryWait) {
  auto three = spawn_process({"sh", "-c", "exit 3"}, {});
  ASSERT_TRUE(three.ok());
  ExitStatus s = three.process->wait();
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 3);
  EXPECT_FALSE(s.success());

  auto sleeper = spawn_process({"sleep", "30"}, {});
  ASSERT_TRUE(sleeper.ok());
  EXPECT_FALSE(sleeper.process->try_wait().has_value());
  EXPECT_TRUE(sleeper.process->kill());
  s = sleeper.process->wait();
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.signal, SIGKILL);
  EXPECT_FALSE(sleeper.process->kill()) << "a reaped child is never signalled (its pid may be reused)";
  EXPECT_EQ(sleeper.process->try_wait()->signal, SIGKILL);
}

TEST(Process, StdinPipeRoundTrip) {
  SpawnOptions o;
  o.stdin_mode = Stdio::Pipe;
  o.stdout_mode = Stdio::Pipe;
  auto r = spawn_process({"cat"}, o);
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
  auto first = spawn_process({"cat"}, o);
  ASSERT_TRUE(first.ok());
  UniqueFd first_in = first.process->take_stdin();
  auto second = spawn_process({"sleep", "30"}, {});
  ASSERT_TRUE(second.ok());

  first_in.reset();
  auto s = first.process->wait_for(5000);
  EXPECT_TRUE(s.has_value()) << "cat never saw the end of its input";

  // Nothing but stdio (and ls's own directory handle) is open in a child.
  auto ls = spawn_process({"ls", "/proc/self/fd"}, with_stdout_pipe());
  ASSERT_TRUE(ls.ok());
  EXPECT_EQ(read_all(ls.process->take_stdout()), "0\n1\n2\n3\n");
  ls.process->wait();
  second.process->kill();
  second.process->wait();
}

TEST(Process, WriteToADeadReaderFailsInsteadOfKillingTheProgram) {
  ignore_sigpipe();
  SpawnOptions o;
  o.stdin_mode = Stdio::Pipe;
  auto r = spawn_process({"true"}, o);
  ASSERT_TRUE(r.ok());
  UniqueFd in = r.process->take_stdin();
  r.process->wait();
  std::string big(1 << 20, 'x');
  EXPECT_FALSE(write_all(in.get(), big));
  EXPECT_EQ(errno, EPIPE);
}

TEST(Process, ChildGetsDefaultSigpipe) {
  ignore_sigpipe();
  auto r = spawn_process({"grep", "SigIgn", "/proc/self/status"}, with_stdout_pipe());
  ASSERT_TRUE(r.ok());
  std::string line = read_all(r.process->take_stdout());
  r.process->wait();
  // SIGPIPE is signal 13: bit 12 of the ignored mask.
  ASSERT_GE(line.size(), 8u);
  const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST(Process, DieWithParentKillsTheChildWhenItsThreadEnds) {
  std::optional<Process> child;
  std::thread([&] {
    SpawnOptions o;
    o.die_with_parent = true;
    auto r = spawn_process({"sleep", "30"}, o);
    if (r.ok()) child = std::move(r.process);
  }).join();
  ASSERT_TRUE(child.has_value());
  auto s = child->wait_for(5000);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->signal, SIGKILL);
}

TEST(Process, DroppedChildIsReapedInTheBackground) {
  pid_t pid;
  {
    auto r = spawn_process({"true"}, {});
    ASSERT_TRUE(r.ok());
    pid = r.process->pid();
  }
  // Loose real-time check: the background waiter collects it soon.
  const auto until = steady_clock::now() + seconds(5);
  bool gone = false;
  while (steady_clock::now() < until && !gone) {
    std::this_thread::sleep_for(milliseconds(10));
    gone = ::kill(pid, 0) != 0 && errno == ESRCH;
  }
  EXPECT_TRUE(gone) << "child left as a zombie";
}

TEST(RunWithTimeout, CapturesBothStreams) {
  auto r = run_with_timeout({"sh", "-c", "echo out; echo err >&2; read x; echo \"[$x]\""}, true, true);
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.out, "out\n[]\n") << "stdin must be an empty input";
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.timed_out);
}

TEST(RunWithTimeout, KillsAndWaitsForAHangingProgram) {
  for (bool capture : {true, false}) {
    const auto t0 = steady_clock::now();
    auto r = run_with_timeout({"sleep", "30"}, capture, capture, 200);
    const auto took = steady_clock::now() - t0;
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.success());
    ASSERT_TRUE(r.status.has_value());
    EXPECT_EQ(r.status->signal, SIGKILL);
    EXPECT_LT(took, seconds(5));
  }
}

TEST(RunWithTimeout, NotStarted) {
  auto r = run_with_timeout({"/nonexistent/ffmpeg", "-version"}, true, true);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.success());
  EXPECT_EQ(r.error, "No such file or directory");
}

TEST(LineReader, SplitsAtEveryLineEnding) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UniqueFd rd(fds[0]), wr(fds[1]);
  ASSERT_TRUE(write_all(wr.get(), std::string("a\r\nb\rc\n\nd\r\r\ne")));
  wr.reset();
  LineReader reader(rd.get());
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d", "", "e"}));
}

}  // namespace
}  // namespace vesperine
