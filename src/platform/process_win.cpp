// Windows side of the process layer (see process.h); the shared parts are in process.cpp.
#include "platform/process.h"
#include "platform/text_path.h"
#include "platform/thread_name.h"
#include "platform/win_common.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

namespace vesperine {

namespace {

HANDLE os_handle(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A reader or writer whose peer has gone: the end of input, or EPIPE, as on Linux.
bool peer_gone(DWORD code) { return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED; }

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(OwnedHandle&& o) noexcept : h_(o.release()) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace

void ignore_sigpipe() {}  // a write to a closed pipe fails with ERROR_NO_DATA; nothing ends the program

void set_pipe_capacity(int, std::size_t) {}  // fixed when the pipe is made: SpawnOptions::stdout_pipe_bytes, stdin_pipe_bytes

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const HANDLE h = os_handle(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::WriteFile(h, p, chunk, &written, nullptr)) {
      errno = peer_gone(::GetLastError()) ? EPIPE : EIO;
      return false;
    }
    p += written;
    size -= written;
  }
  return true;
}

long read_some(int fd, void* buffer, std::size_t size) {
  const HANDLE h = os_handle(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(h, buffer, want, &got, nullptr)) {
    const DWORD code = ::GetLastError();
    if (peer_gone(code)) return 0;  // the writer has gone: the end of input
    errno = code == ERROR_OPERATION_ABORTED ? EINTR : EIO;
    return -1;
  }
  return static_cast<long>(got);
}

// ---- Process ----

Process::~Process() { release_to_reaper(); }

Process::Process(Process&& o) noexcept
    : pid_(o.pid_), status_(o.status_), handle_(o.handle_), killed_(o.killed_), stdin_(std::move(o.stdin_)),
      stdout_(std::move(o.stdout_)), stderr_(std::move(o.stderr_)) {
  o.pid_ = -1;
  o.status_.reset();
  o.handle_ = nullptr;
  o.killed_ = false;
}

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    release_to_reaper();
    pid_ = o.pid_;
    status_ = o.status_;
    handle_ = o.handle_;
    killed_ = o.killed_;
    stdin_ = std::move(o.stdin_);
    stdout_ = std::move(o.stdout_);
    stderr_ = std::move(o.stderr_);
    o.pid_ = -1;
    o.status_.reset();
    o.handle_ = nullptr;
    o.killed_ = false;
  }
  return *this;
}

// Windows keeps no zombies: letting go of the handle is all a dropped child needs.
void Process::release_to_reaper() {
  if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  pid_ = -1;
  killed_ = false;
  status_.reset();
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
}

namespace {

// The exit code TerminateProcess gives: 128 + 9, as a shell reports a SIGKILL.
constexpr UINT kKilledExitCode = 137;

ExitStatus status_of(HANDLE process, bool killed) {
  DWORD code = 0;
  ExitStatus s;
  if (!::GetExitCodeProcess(process, &code)) return s;
  if (killed && code == kKilledExitCode) {
    s.signal = kKillSignal;
    return s;
  }
  s.exited = true;
  s.code = static_cast<int>(code);
  return s;
}

}  // namespace

bool Process::kill() {
  if (!handle_ || status_) return false;
  // A child that has already ended cannot be terminated; it is not killed then.
  if (::WaitForSingleObject(static_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0) return false;
  if (!::TerminateProcess(static_cast<HANDLE>(handle_), kKilledExitCode)) return false;
  killed_ = true;
  return true;
}

std::optional<ExitStatus> Process::try_wait() {
  if (status_ || !handle_) return status_;
  if (::WaitForSingleObject(static_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0)
    status_ = status_of(static_cast<HANDLE>(handle_), killed_);
  return status_;
}

ExitStatus Process::wait() {
  if (status_ || !handle_) return status_.value_or(ExitStatus{});
  const DWORD r = ::WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  status_ = r == WAIT_OBJECT_0 ? status_of(static_cast<HANDLE>(handle_), killed_) : ExitStatus{};
  return *status_;
}

std::optional<ExitStatus> Process::wait_for(int timeout_ms) {
  if (status_ || !handle_) return status_;
  const DWORD r = ::WaitForSingleObject(static_cast<HANDLE>(handle_), static_cast<DWORD>(std::max(0, timeout_ms)));
  if (r == WAIT_OBJECT_0) status_ = status_of(static_cast<HANDLE>(handle_), killed_);
  return status_;
}

// ---- Spawning ----

namespace {

// The job that players and decoders join: it kills them when the program's last
// handle to it goes, which the system does when the program ends, however it
// ends. Made once and never closed; when the system refuses it, every start that
// needs it is refused with the reason.
struct Job {
  HANDLE handle = nullptr;
  DWORD error = 0;  // why there is none
};

std::atomic<bool> g_job_refused_for_tests{false};

Job kill_on_close_job() {
  if (g_job_refused_for_tests.load()) return Job{nullptr, ERROR_ACCESS_DENIED};
  static const Job job = [] {
    HANDLE j = ::CreateJobObjectW(nullptr, nullptr);
    if (!j) return Job{nullptr, ::GetLastError()};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(j);
      return Job{nullptr, err};
    }
    return Job{j, 0};
  }();
  return job;
}

// Why a child that must end with the program was not started.
std::string job_refused_text(DWORD err) {
  return "it could not be set to close together with Vesperine (" + system_error_text(err) + ")";
}

// Ends a child that was created suspended and must not run after all.
void end_suspended(const PROCESS_INFORMATION& info) {
  ::TerminateProcess(info.hProcess, kKilledExitCode);
  // Bounded: a suspended child ran no code and ends as soon as it is terminated.
  ::WaitForSingleObject(info.hProcess, 10000);
  ::CloseHandle(info.hProcess);
}

// One of the child's standard streams: the handle it gets and, for a pipe, the
// program's end. None is inheritable: the child's become so only while it starts.
struct ChildStdio {
  OwnedHandle child;
  OwnedHandle parent;
};

bool make_inheritable(HANDLE h) { return ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0; }

bool open_null(ChildStdio& out, DWORD& err) {
  out.child = OwnedHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  if (!out.child) err = ::GetLastError();
  return static_cast<bool>(out.child);
}

bool make_stdio(Stdio mode, DWORD std_id, bool child_reads, DWORD pipe_bytes, ChildStdio& out, DWORD& err) {
  switch (mode) {
    case Stdio::Inherit: {
      // A copy of our own; the null device when we have none (a program
      // without a console). A copy that fails ends the start with the reason.
      const HANDLE own = ::GetStdHandle(std_id);
      if (!own || own == INVALID_HANDLE_VALUE) return open_null(out, err);
      HANDLE copy = nullptr;
      if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
        err = ::GetLastError();
        return false;
      }
      out.child = OwnedHandle(copy);
      return true;
    }
    case Stdio::Null:
      return open_null(out, err);
    case Stdio::Pipe: {
      HANDLE read_end = nullptr, write_end = nullptr;
      if (!::CreatePipe(&read_end, &write_end, nullptr, pipe_bytes)) {
        err = ::GetLastError();
        return false;
      }
      out.child = OwnedHandle(child_reads ? read_end : write_end);
      out.parent = OwnedHandle(child_reads ? write_end : read_end);
      return true;
    }
  }
  return true;
}

constexpr const char* kNoDescriptorsText = "Too many files are open to talk to the program";

// The program's end of a pipe as a C runtime descriptor, which owns the handle
// from then on; none (and the handle still ours) when the runtime has none left.
UniqueFd descriptor_of(OwnedHandle& h, bool for_reading) {
  if (!h) return {};
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.get()), (for_reading ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
  if (fd < 0) return {};
  h.release();
  return UniqueFd(fd);
}

// Serialises the window in which a child's ends are inheritable: a system that
// ignores the handle list must still never give one child another's pipe (an
// encoder that never sees the end of its input never finishes its file).
std::mutex g_start_mutex;

struct AttributeList {
  std::vector<unsigned char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  ~AttributeList() {
    if (list) ::DeleteProcThreadAttributeList(list);
  }
};

}  // namespace

SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return SpawnResult{std::nullopt, system_error_text(ERROR_INVALID_PARAMETER)};
  // A child that must end with the program is not started at all without the
  // job that ends it: a player or decoder left behind would go on reading its
  // file and using the computer after the program has gone.
  const Job job = options.die_with_parent ? kill_on_close_job() : Job{};
  if (options.die_with_parent && !job.handle) return SpawnResult{std::nullopt, job_refused_text(job.error)};

  DWORD err = 0;
  ChildStdio in, out, er;
  const DWORD out_bytes = static_cast<DWORD>(std::min<std::size_t>(options.stdout_pipe_bytes, 64u << 20));
  const DWORD in_bytes = static_cast<DWORD>(std::min<std::size_t>(options.stdin_pipe_bytes, 64u << 20));
  if (!make_stdio(options.stdin_mode, STD_INPUT_HANDLE, true, in_bytes, in, err) ||
      !make_stdio(options.stdout_mode, STD_OUTPUT_HANDLE, false, out_bytes, out, err) ||
      !make_stdio(options.stderr_mode, STD_ERROR_HANDLE, false, 0, er, err))
    return SpawnResult{std::nullopt, system_error_text(err)};

  HANDLE inherited[3] = {in.child.get(), out.child.get(), er.child.get()};
  AttributeList attributes;
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  attributes.storage.resize(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.storage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
    return SpawnResult{std::nullopt, system_error_text(::GetLastError())};
  attributes.list = list;
  if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr))
    return SpawnResult{std::nullopt, system_error_text(::GetLastError())};

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inherited[0];
  startup.StartupInfo.hStdOutput = inherited[1];
  startup.StartupInfo.hStdError = inherited[2];
  startup.lpAttributeList = list;

  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (options.no_window) flags |= CREATE_NO_WINDOW;
  // Into the job before it runs, so nothing it starts escapes it.
  if (job.handle) flags |= CREATE_SUSPENDED;

  std::wstring command = wide_from_utf8(windows_command_line(argv));
  PROCESS_INFORMATION info{};
  BOOL created;
  {
    std::lock_guard lock(g_start_mutex);
    created = make_inheritable(inherited[0]) && make_inheritable(inherited[1]) && make_inheritable(inherited[2]);
    if (created)
      created = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                 &startup.StartupInfo, &info);
    err = created ? 0 : ::GetLastError();
    // The child has its copies; ours go before anyone else starts a child.
    in.child.reset();
    out.child.reset();
    er.child.reset();
  }
  if (!created) return SpawnResult{std::nullopt, system_error_text(err)};
  OwnedHandle thread(info.hThread);
  if (job.handle) {
    if (!::AssignProcessToJobObject(job.handle, info.hProcess)) {
      err = ::GetLastError();
      end_suspended(info);
      return SpawnResult{std::nullopt, job_refused_text(err)};
    }
    // A child left suspended would hold its pipes open and its caller would
    // wait for output that never comes.
    if (::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
      err = ::GetLastError();
      end_suspended(info);
      return SpawnResult{std::nullopt, system_error_text(err)};
    }
  }

  Process p;
  p.pid_ = static_cast<ProcessId>(info.dwProcessId);
  p.handle_ = info.hProcess;
  const bool piped[3] = {static_cast<bool>(in.parent), static_cast<bool>(out.parent), static_cast<bool>(er.parent)};
  p.stdin_ = descriptor_of(in.parent, false);
  p.stdout_ = descriptor_of(out.parent, true);
  p.stderr_ = descriptor_of(er.parent, true);
  // With every C runtime descriptor taken, a pipe asked for would be closed
  // unseen: the child would never get its input or be read. It is ended instead.
  if ((piped[0] && !p.stdin_) || (piped[1] && !p.stdout_) || (piped[2] && !p.stderr_)) {
    p.kill();
    p.wait();
    return SpawnResult{std::nullopt, kNoDescriptorsText};
  }
  return SpawnResult{std::move(p), {}};
}

namespace {

// Reads one pipe to its end on a thread of its own, so both outputs of a probe
// drain at once and neither can fill up and stall the child.
class PipeDrain {
 public:
  explicit PipeDrain(UniqueFd fd) : fd_(std::move(fd)) {
    if (!fd_) {
      done_ = true;
      return;
    }
    try {
      thread_ = std::thread([this] {
        name_this_thread("pipe-drain");
        run();
      });
    } catch (const std::system_error& e) {
      // Out of threads: the run fails with its reason instead of taking the caller down.
      fd_.reset();
      failure_ = std::string("its output could not be read (") + e.what() + ")";
      done_ = true;
      return;
    }
    // Until the reader holds its own handle, finish() could not stop a read.
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return reader_ != nullptr || done_; });
  }
  ~PipeDrain() {
    if (thread_.joinable()) thread_.join();
    if (reader_) ::CloseHandle(reader_);
  }
  PipeDrain(const PipeDrain&) = delete;
  PipeDrain& operator=(const PipeDrain&) = delete;

  // Why the pipe is not read (empty when it is); set before the constructor returns.
  const std::string& failure() const { return failure_; }

  // Waits until the pipe has ended or the deadline has passed; then a read
  // still under way (a grandchild holding the pipe open) is cancelled.
  std::string finish(std::chrono::steady_clock::time_point deadline) {
    {
      std::unique_lock lock(mutex_);
      ended_.wait_until(lock, deadline, [&] { return done_; });
      while (!done_) {
        ::CancelSynchronousIo(reader_);
        ended_.wait_for(lock, std::chrono::milliseconds(20), [&] { return done_; });
      }
    }
    if (thread_.joinable()) thread_.join();
    return std::move(text_);
  }

 private:
  void run() {
    HANDLE self = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      // A read nobody can cancel could outlast any time-out: nothing is read.
      const DWORD err = ::GetLastError();
      fd_.reset();
      std::lock_guard lock(mutex_);
      failure_ = "its output could not be read (" + system_error_text(err) + ")";
      done_ = true;
      ended_.notify_all();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      reader_ = self;
      ended_.notify_all();
    }
    // A runaway program must not fill the memory; the rest is read and dropped.
    constexpr std::size_t kMaxCapture = 16u << 20;
    char buf[8192];
    for (long n; (n = read_some(fd_.get(), buf, sizeof buf)) > 0;) {
      if (text_.size() < kMaxCapture) text_.append(buf, static_cast<std::size_t>(n));
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }

  UniqueFd fd_;
  std::mutex mutex_;
  std::condition_variable ended_;
  // guarded by mutex_
  bool done_ = false;
  HANDLE reader_ = nullptr;
  // reader thread only until done_ (failure_: until the constructor returns)
  std::string text_;
  std::string failure_;
  std::thread thread_;
};

}  // namespace

RunResult run_with_timeout(const std::vector<std::string>& argv, bool capture_stdout, bool capture_stderr,
                           int timeout_ms) {
  using namespace std::chrono;
  RunResult r;
  SpawnOptions opt;
  opt.stdin_mode = Stdio::Null;
  opt.stdout_mode = capture_stdout ? Stdio::Pipe : Stdio::Null;
  opt.stderr_mode = capture_stderr ? Stdio::Pipe : Stdio::Null;
  auto spawned = spawn_process(argv, opt);
  if (!spawned.ok()) {
    r.error = spawned.error;
    return r;
  }
  r.started = true;
  Process& proc = *spawned.process;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  PipeDrain out(proc.take_stdout()), err(proc.take_stderr());
  const std::string& unread = !out.failure().empty() ? out.failure() : err.failure();
  if (!unread.empty()) {
    // Half an output is no answer, and a run that is not read cannot be bounded.
    r.error = unread;
    proc.kill();
    r.status = proc.wait();
    out.finish(steady_clock::now());
    err.finish(steady_clock::now());
    return r;
  }
  r.status = proc.wait_for(timeout_ms);
  if (!r.status) {
    r.timed_out = true;
    proc.kill();
    r.status = proc.wait();
  }
  r.out = out.finish(deadline);
  r.err = err.finish(deadline);
  return r;
}

std::optional<double> process_cpu_seconds(ProcessId pid) {
  OwnedHandle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!h) return std::nullopt;
  FILETIME created, ended, kernel, user;
  if (!::GetProcessTimes(h.get(), &created, &ended, &kernel, &user)) return std::nullopt;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

void refuse_kill_on_close_job_for_tests(bool refuse) { g_job_refused_for_tests.store(refuse); }

bool process_running(ProcessId pid) {
  OwnedHandle h(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  return h && ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace vesperine
