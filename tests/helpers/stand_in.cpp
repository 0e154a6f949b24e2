// A small program that stands in for FFmpeg (or any child) in tests, the same on
// Linux and Windows, where no shell script can run. What it does is read from a
// script file beside it: the file named like the program with ".script" added
// (copy the program as "ffmpeg" or "ffmpeg.exe" and write "ffmpeg.script" or
// "ffmpeg.exe.script"), so the caller starts it by that name with FFmpeg's arguments.
// Without a script file, its own first argument names the script's single
// command and the rest are that command's words (e.g. `stand_in args a b`).
//
// One command a line; text takes C escapes (\n \r \t \\ \NNN octal):
//   out TEXT / err TEXT    write TEXT to standard output / error
//   args                   write each argument followed by "|" to standard output
//   args-to FILE           the same, into FILE
//   fill-out N C / fill-err N C   write N bytes C
//   echo-in                copy standard input to standard output
//   drain [FILE]           read standard input to its end (into FILE when given)
//   read-in-background [FILE]  read standard input on and on, beside the script, until
//                          stop-reading; with FILE, write there how many bytes were read
//                          once the input ends
//   stop-reading           read nothing more (a read under way may finish), so a writer blocks
//   pause-reading / read-again   read nothing for a while (a warming encoder), then go on
//   read N                 read N bytes of standard input (fewer at its end)
//   append FILE N          add N bytes to FILE (a file that grows)
//   close                  close standard output and error
//   sleep MS               wait
//   wait-for FILE          wait until FILE exists (a child that answers when the test says)
//   stdin-pipe-size FILE   write the size of the standard-input pipe's buffer into FILE
//   touch FILE             make an empty file
//   exit N                 end with exit code N
//   raise-kill             end by SIGKILL (Linux; Windows has no signals)
//   when WORD COMMAND...   the command, only when some argument equals WORD
// Running off the end of the script ends with exit code 0.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#endif

namespace {

std::vector<std::string> g_args;
std::atomic<bool> g_stop_reading{false};
std::atomic<bool> g_pause_reading{false};

// Reads past the C runtime: exit flushes its streams under their locks, and a
// reader blocked in fread on stdin would hold stdin's for ever.
long read_stdin_raw(char* buf, unsigned size) {
#ifdef _WIN32
  return _read(0, buf, size);
#else
  return static_cast<long>(::read(0, buf, size));
#endif
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c == 'n') out.push_back('\n');
    else if (c == 'r') out.push_back('\r');
    else if (c == 't') out.push_back('\t');
    else if (c >= '0' && c <= '7') {
      int v = 0;
      for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i) v = v * 8 + (text[i] - '0');
      --i;
      out.push_back(static_cast<char>(v));
    } else out.push_back(c);
  }
  return out;
}

// A reader that has gone ends the program, as SIGPIPE ends a Linux one.
void write(std::FILE* f, const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) std::_Exit(1);
}

void fill(std::FILE* f, long n, char c) {
  const std::string block(4096, c);
  for (; n > 0; n -= 4096) write(f, block.substr(0, static_cast<std::size_t>(n < 4096 ? n : 4096)));
}

std::string read_stdin() {
  std::string all;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) all.append(buf, n);
  return all;
}

void run(const std::vector<std::string>& words, const std::string& rest) {
  if (words.empty()) return;
  const std::string& cmd = words[0];
  if (cmd == "when") {
    if (words.size() < 3) return;
    bool found = false;
    for (const auto& a : g_args) found = found || a == words[1];
    if (!found) return;
    const std::size_t at = rest.find(words[2], rest.find(words[1]) + words[1].size());
    run(std::vector<std::string>(words.begin() + 2, words.end()), rest.substr(at));
  } else if (cmd == "out" || cmd == "err") {
    write(cmd == "out" ? stdout : stderr, unescape(rest.size() > 4 ? rest.substr(4) : ""));
  } else if (cmd == "args") {
    std::string line;
    for (const auto& a : g_args) line += a + "|";
    write(stdout, line);
  } else if (cmd == "args-to") {
    std::string line;
    for (const auto& a : g_args) line += a + "|";
    std::ofstream(words.at(1), std::ios::binary) << line;
  } else if (cmd == "fill-out" || cmd == "fill-err") {
    fill(cmd == "fill-out" ? stdout : stderr, std::atol(words.at(1).c_str()), words.at(2)[0]);
  } else if (cmd == "echo-in") {
    write(stdout, read_stdin());
  } else if (cmd == "drain") {
    const std::string all = read_stdin();
    if (words.size() > 1) std::ofstream(words[1], std::ios::binary) << all;
  } else if (cmd == "read-in-background") {
    const std::string count_file = words.size() > 1 ? words[1] : "";
    std::thread([count_file] {
      static char buf[65536];
      long long total = 0;
      while (!g_stop_reading.load()) {
        if (g_pause_reading.load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        const long n = read_stdin_raw(buf, sizeof buf);
        if (n <= 0) break;
        total += n;
      }
      if (count_file.empty()) return;
      // Written whole under another name first: the test reads it as soon as it exists.
      std::ofstream(count_file + ".part") << total;
      std::rename((count_file + ".part").c_str(), count_file.c_str());
    }).detach();
  } else if (cmd == "stop-reading") {
    g_stop_reading.store(true);
  } else if (cmd == "pause-reading") {
    g_pause_reading.store(true);
  } else if (cmd == "read-again") {
    g_pause_reading.store(false);
  } else if (cmd == "read") {
    char buf[65536];
    for (long left = std::atol(words.at(1).c_str()); left > 0;) {
      const std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(left < 65536 ? left : 65536), stdin);
      if (n == 0) break;
      left -= static_cast<long>(n);
    }
  } else if (cmd == "append") {
    std::ofstream(words.at(1), std::ios::binary | std::ios::app) << std::string(std::atol(words.at(2).c_str()), 'x');
  } else if (cmd == "close") {
    std::fclose(stdout);
    std::fclose(stderr);
  } else if (cmd == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(words.at(1).c_str())));
  } else if (cmd == "stdin-pipe-size") {
    long size = -1;
#ifdef _WIN32
    DWORD in_bytes = 0;
    if (::GetNamedPipeInfo(::GetStdHandle(STD_INPUT_HANDLE), nullptr, nullptr, &in_bytes, nullptr)) {
      size = static_cast<long>(in_bytes);
    }
#else
    size = ::fcntl(0, F_GETPIPE_SZ);
#endif
    // Written whole under another name first: the test reads it as soon as it exists.
    std::ofstream(words.at(1) + ".part") << size;
    std::rename((words.at(1) + ".part").c_str(), words.at(1).c_str());
  } else if (cmd == "wait-for") {
    while (!std::ifstream(words.at(1)).good()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else if (cmd == "touch") {
    std::ofstream(words.at(1), std::ios::app);
  } else if (cmd == "raise-kill") {
#ifndef _WIN32
    std::raise(SIGKILL);
#endif
  } else if (cmd == "raise-segv") {
#ifndef _WIN32
    std::raise(SIGSEGV);
#endif
  } else if (cmd == "exit") {
    std::exit(std::atoi(words.at(1).c_str()));
  }
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes pass as they are, as FFmpeg's pipes do.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::string self = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
#ifdef _WIN32
  // The C runtime's argv goes through the code page; the UTF-16 command line,
  // split by the system's rules, keeps every character.
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    std::vector<std::string> utf8;
    for (int i = 0; i < count; ++i) {
      const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string a(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
      if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, a.data(), n, nullptr, nullptr);
      utf8.push_back(a);
    }
    ::LocalFree(wide);
    if (!utf8.empty()) {
      self = utf8[0];
      g_args.assign(utf8.begin() + 1, utf8.end());
    }
  }
  // The script is beside the program file, also when it was started by a bare
  // name ("cmd") that the system looked up: then argv[0] names no folder.
  wchar_t module[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, 32768);
  if (length > 0 && length < 32768) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, module, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string path(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, module, static_cast<int>(length), path.data(), n, nullptr, nullptr);
    if (!path.empty()) self = path;
  }
#endif
  std::ifstream script(self + ".script", std::ios::binary);
  if (!script) {
    // The command in the arguments: stand_in COMMAND WORDS...
    if (g_args.empty()) return 0;
    std::string rest;
    for (const auto& a : g_args) rest += (rest.empty() ? "" : " ") + a;
    const std::vector<std::string> words = g_args;
    g_args.erase(g_args.begin());
    run(words, rest);
    return 0;
  }
  for (std::string line; std::getline(script, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    run(split(line), line);
  }
  return 0;
}
