// Child processes started from an argument list, with optional pipes.
// Linux (process_linux.cpp): clone(CLONE_VM | CLONE_VFORK) + execve (never a
// shell; no page-table copy, so starting a child never stalls the program's other
// threads), every pipe end close-on-exec, the child's stdio set up with dup2 and
// every other inherited descriptor marked close-on-exec, SIGPIPE ignored in the
// program and restored to default in the child, kill = SIGKILL, waitpid for wait
// and try-wait, a dropped unreaped child reaped by a small detached waiter,
// optional PR_SET_PDEATHSIG for players and decoders, set from a starter thread
// that lives as long as the program.
// Windows (process_win.cpp): CreateProcessW with the arguments quoted by the
// rules the C runtime and CommandLineToArgvW read them back with, UTF-8 turned
// into UTF-16; CREATE_NO_WINDOW unless the caller wants a window; anonymous pipes
// whose child ends alone are inherited (PROC_THREAD_ATTRIBUTE_HANDLE_LIST, and
// starts serialised so no child gets another's pipe); pipe ends are C runtime
// descriptors over the pipe handles, so callers keep their int descriptors;
// kill = TerminateProcess, WaitForSingleObject for wait and try-wait; players
// and decoders go into a job object with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE that
// the program holds until it ends (created suspended and resumed once inside;
// when the system refuses the job they are not started at all), encoders stay
// out of it to finish their file. The system's own programs (cmd, PowerShell)
// are started by their full path in the system folder (win_common.h), never by
// a bare name that the program's folder or the current one could answer.
// Shared (process.cpp): the line reader, full reads, the command-line quoting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

// A process id, as wide as either system's kind.
using ProcessId = std::int64_t;

// The `signal` a child ended by Process::kill reports on both systems (SIGKILL's
// number): Windows has no signals, but callers tell a kill from an exit by it.
constexpr int kKillSignal = 9;

// Makes a write to a pipe or socket whose reader is gone fail with EPIPE instead
// of ending the program. Idempotent and thread-safe; the program calls it at
// start-up, and spawning a process or opening a socket calls it too.
void ignore_sigpipe();

// Asks for a pipe buffer of `bytes` (Linux: F_SETPIPE_SZ; Windows: nothing, a
// pipe's size is chosen when it is made: SpawnOptions::stdout_pipe_bytes and
// stdin_pipe_bytes), so a reader or writer of large frames makes fewer calls. A
// hint: a refusal leaves the pipe as it was.
void set_pipe_capacity(int fd, std::size_t bytes);

// One owned file descriptor, closed when the object goes (Windows: a C runtime
// descriptor over a pipe handle).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes every byte, retrying short writes and EINTR. False on any failure
// (EPIPE when the reader is gone).
bool write_all(int fd, const void* data, std::size_t size);
inline bool write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

// One read with EINTR retried: bytes read, 0 at end of input, -1 on failure.
long read_some(int fd, void* buffer, std::size_t size);

// Reads until `size` bytes or end of input or failure; returns the bytes read.
std::size_t read_full(int fd, void* buffer, std::size_t size);

// Splits a pipe's bytes into lines. "\n" ends a line; a "\r" before it, or a lone
// "\r" (FFmpeg's progress line), also ends it. Bytes are returned as they came:
// checking the text is the caller's business.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its ending; false at end of input or on a read failure
  // (a last line without an ending is still returned first).
  bool next(std::string& line);

 private:
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool eof_ = false;
  bool skip_lf_ = false;  // a "\r" ended the last line; a "\n" right after it is part of that ending
};

// How each standard stream of a child is connected.
enum class Stdio {
  Null,     // the null device (stdin: an empty input)
  Pipe,     // a pipe whose other end the caller takes from the Process
  Inherit,  // the program's own
};

struct SpawnOptions {
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Null;
  Stdio stderr_mode = Stdio::Null;
  // The child gets SIGKILL when the program ends, however it ends (a crash or
  // a kill too). For players and decoders; never for encoders, which must be
  // allowed to finish their file. Any thread may start such a child, also one
  // that ends at once: the start is handed to the "process-starter" thread,
  // which lives as long as the program (the kernel ties the signal to the
  // thread that started the child).
  bool die_with_parent = false;
  // Windows: no console window for the child (CREATE_NO_WINDOW). Only a start
  // that opens something for the operator to see ("cmd" "/C" "start") clears it.
  // Linux: no meaning.
  bool no_window = true;
  // A size hint for the stdout pipe (0: the system's default), for readers of
  // large frames: fewer, larger reads.
  std::size_t stdout_pipe_bytes = 0;
  // The same for the stdin pipe, for writers of large frames: a picture is not
  // cut into many small blocking writes.
  std::size_t stdin_pipe_bytes = 0;
};

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by a signal (Windows: by kill())
  int code = 0;         // exit code when exited
  int signal = 0;       // signal number when not exited (kKillSignal after kill())
  bool success() const { return exited && code == 0; }
};

struct SpawnResult;

// A started child. Move-only; not thread-safe (callers share it under their own
// lock). Dropping a child that was not waited for leaves it running and reaps it
// in the background when it ends; it is never killed implicitly.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& o) noexcept;
  Process& operator=(Process&& o) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  ProcessId pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  bool reaped() const { return status_.has_value(); }

  // The parent's pipe ends (empty unless that stream was a Pipe, or once taken).
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // SIGKILL (Windows: TerminateProcess). False when the child was already reaped or the signal failed.
  bool kill();
  // Without waiting: the exit status once the child has ended.
  std::optional<ExitStatus> try_wait();
  // Waits for the end (at once when already reaped).
  ExitStatus wait();
  // Waits up to timeout_ms (real time); nothing when still running.
  std::optional<ExitStatus> wait_for(int timeout_ms);

 private:
  friend SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options);
  void release_to_reaper();

  ProcessId pid_ = -1;
  std::optional<ExitStatus> status_;
#ifdef _WIN32
  void* handle_ = nullptr;  // the process handle
  bool killed_ = false;     // TerminateProcess succeeded: the exit is reported as a kill
#endif
  UniqueFd stdin_, stdout_, stderr_;
};

struct SpawnResult {
  std::optional<Process> process;  // set when the child started
  std::string error;               // the system's error text when it did not
  bool ok() const { return process.has_value(); }
};

// Starts argv[0] (a path, or a bare name looked up in PATH) with the arguments
// as given. A program that cannot be found or executed is reported here with the
// system's error text, not as a child that exits.
SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options);

// A probe run: the child's stdin is empty, its output captured as asked, and the
// whole run bounded: when it has not ended within timeout_ms it is killed and
// waited for. A program that hangs never holds up its caller for longer.
struct RunResult {
  bool started = false;
  std::string error;                  // why it did not start, or (Windows) why its output could not be read
  bool timed_out = false;             // killed at the time-out
  std::optional<ExitStatus> status;   // set once it ended (also after a kill)
  std::string out;                    // captured standard output
  std::string err;                    // captured standard error
  bool success() const { return started && !timed_out && status && status->success(); }
};
// A running process without its pipes, shared by the threads that read it and
// whoever stops it (a player, an encoder's watcher). Whoever takes it out kills
// or waits for it, holding the mutex meanwhile.
struct ProcessSlot {
  std::mutex mutex;
  std::optional<Process> process;  // guarded by mutex
};

// User plus system CPU seconds a running process has used so far (Linux:
// /proc/<pid>/stat; Windows: GetProcessTimes); none when it cannot be read. For
// measurements.
std::optional<double> process_cpu_seconds(ProcessId pid);

// Whether a process with this id is still running (not ended, not a zombie). For
// tests and measurements: an id may be reused once its process has gone.
bool process_running(ProcessId pid);

#ifdef _WIN32
// Tests only: while set, the system counts as refusing the job that ties
// players and decoders to the program, so their starts must fail.
void refuse_kill_on_close_job_for_tests(bool refuse);
#endif

// The command line a Windows program's C runtime (and CommandLineToArgvW) splits
// back into exactly `argv`: each argument quoted when it is empty or holds a
// space, a tab or a quote; quotes escaped; backslashes doubled only where a quote
// follows them. UTF-8 in and out (the Windows side converts it to UTF-16).
std::string windows_command_line(const std::vector<std::string>& argv);

// Long enough for a busy machine (or a virus scanner's first look at a new
// ffmpeg.exe) to answer "-version"; short enough that a hung program cannot
// keep the window from opening for long.
constexpr int kProbeTimeoutMs = 15000;
RunResult run_with_timeout(const std::vector<std::string>& argv, bool capture_stdout, bool capture_stderr,
                           int timeout_ms = kProbeTimeoutMs);

}  // namespace vesperine
