#include "support/pulse_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vesperine::test {

ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env, std::size_t max_bytes) {
  ProgramResult result;
  // Everything the child needs is built before fork: other threads of the test
  // (the engine's) may hold locks that the child must never touch.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : env) replaced = replaced || k == key;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [k, v] : env) {
    if (!v.empty()) environment.push_back(k + "=" + v);  // an empty value removes the variable
  }
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[65536];
  bool killed = false;
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
    if (result.out.size() >= max_bytes) {
      result.out.resize(max_bytes);
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = killed ? 0 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return result;
}

namespace {
bool alive(int pid) { return pid > 0 && kill(pid, 0) == 0; }
}  // namespace

PulseServer::PulseServer() {
  if (const char* old = std::getenv("PULSE_SERVER")) old_pulse_server_ = old;
  start();
}

void PulseServer::start() {
  error_.clear();
  const std::string dir = dir_.path().string();
  const std::string socket = dir + "/native";
  const auto started = run_program(
      {"pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1", "--use-pid-file=yes",
       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
       "--load=module-null-sink sink_name=room", "--load=module-sine-source source_name=mic"},
      {{"XDG_RUNTIME_DIR", dir}, {"HOME", dir}, {"PULSE_SERVER", ""}});
  if (started.status != 0) {
    error_ = "pulseaudio did not start (status " + std::to_string(started.status) + ")";
    return;
  }
  const std::string pid_text = read_file(dir_.path() / "pulse" / "pid");
  pid_ = std::atoi(pid_text.c_str());
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  watch_server();
  // Daemonizing returns once the server is up; still wait for the socket to answer.
  for (int i = 0; i < 100; ++i) {
    if (pactl({"info"})) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "pulseaudio did not answer on " + socket;
}

// The daemon is not our child: if this test process dies without running the
// destructor (a crash, a time-out kill), a small watcher stops the server when
// the pipe from this process closes.
void PulseServer::watch_server() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t watcher = fork();
  if (watcher == 0) {
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) < 0 && errno == EINTR) {
    }
    kill(pid_, SIGTERM);
    _exit(0);
  }
  close(fds[0]);
  if (watcher < 0) {
    close(fds[1]);
    return;
  }
  watcher_pid_ = watcher;
  watcher_fd_ = fds[1];
}

PulseServer::~PulseServer() {
  stop();
  if (old_pulse_server_) {
    setenv("PULSE_SERVER", old_pulse_server_->c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

bool PulseServer::restart() {
  stop();
  start();
  return running();
}

void PulseServer::stop() {
  if (watcher_fd_ >= 0) {
    close(watcher_fd_);  // the watcher stops the server and exits
    int status;
    while (waitpid(watcher_pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (alive(pid_)) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && alive(pid_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (alive(pid_)) kill(pid_, SIGKILL);
  }
  watcher_fd_ = -1;
  watcher_pid_ = -1;
  pid_ = -1;
}

std::optional<std::string> PulseServer::pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_program(argv);
  if (r.status != 0) return std::nullopt;
  return r.out;
}

std::optional<int> PulseServer::load_module(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"load-module"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = pactl(argv);
  if (!out || out->empty()) return std::nullopt;
  return std::atoi(out->c_str());
}

bool PulseServer::use_desk_microphone() {
  return load_module({"module-null-sink", "sink_name=desk"}) &&
         load_module({"module-remap-source", "master=desk.monitor", "source_name=deskmic"}) &&
         pactl({"set-default-source", "deskmic"});
}

bool PulseServer::unload_module(int index) { return pactl({"unload-module", std::to_string(index)}).has_value(); }

std::vector<std::int16_t> PulseServer::record(const std::string& source, std::size_t frames) {
  const std::size_t bytes = frames * 4;
  auto r = run_program({"parec", "-d", source, "--raw", "--format=s16le", "--channels=2", "--rate=48000",
                        "--latency-msec=20"},
                       {}, bytes);
  std::vector<std::int16_t> samples(r.out.size() / 2);
  std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
  return samples;
}

}  // namespace vesperine::test
