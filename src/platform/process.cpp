// The parts of the process layer both systems share (see process.h): reading
// helpers over read_some, and the Windows command-line quoting, kept here as a
// pure function so it is tested on every system.
#include "platform/process.h"

namespace vesperine {

std::size_t read_full(int fd, void* buffer, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    long n = read_some(fd, p + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool LineReader::next(std::string& line) {
  for (;;) {
    // Look for an ending in what is buffered.
    while (start_ < buffer_.size()) {
      if (skip_lf_) {
        skip_lf_ = false;
        if (buffer_[start_] == '\n') {
          ++start_;
          continue;
        }
      }
      std::size_t end = buffer_.find_first_of("\r\n", start_);
      if (end == std::string::npos) break;
      line.assign(buffer_, start_, end - start_);
      skip_lf_ = buffer_[end] == '\r';
      start_ = end + 1;
      return true;
    }
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    if (eof_) {
      if (buffer_.empty()) return false;
      line.swap(buffer_);
      buffer_.clear();
      return true;
    }
    char chunk[4096];
    long n = read_some(fd_, chunk, sizeof chunk);
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (i > 0) line.push_back(' ');
    if (i == 0) {
      // The program name is read up to the next space or, quoted, to the next
      // quote, with no escapes: a file name holds no quote.
      const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
      if (quote) line.push_back('"');
      line.append(arg);
      if (quote) line.push_back('"');
      continue;
    }
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line.append(arg);
      continue;
    }
    line.push_back('"');
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes count double only before a quote: there they are escapes.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line.push_back(c);
    }
    // The closing quote follows: backslashes before it are doubled too.
    line.append(backslashes * 2, '\\');
    line.push_back('"');
  }
  return line;
}

}  // namespace vesperine
