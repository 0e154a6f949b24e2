#include "platform/file_dialog.h"

#include <cctype>

#include "platform/process.h"

namespace vesperine {

namespace {

// Between the chosen paths: a control character no file name of a normal
// desktop holds, unlike the space or "|" zenity would use by default.
constexpr char kSeparator = '\x1f';

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<std::string> zenity_arguments(const FileDialogRequest& request) {
  std::vector<std::string> args{"--file-selection"};
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  switch (request.kind) {
    case FileDialogKind::OneFile: break;
    case FileDialogKind::SeveralFiles:
      args.push_back("--multiple");
      args.push_back(std::string("--separator=") + kSeparator);
      break;
    case FileDialogKind::Folder: args.push_back("--directory"); break;
  }
  if (request.kind != FileDialogKind::Folder && !request.extensions.empty()) {
    // Patterns are matched case by case: "photo.JPG" must show too.
    std::string filter = (request.filter_name.empty() ? std::string("Files") : request.filter_name) + " |";
    for (const std::string& ext : request.extensions) {
      filter += " *." + ext;
      if (upper_ascii(ext) != ext) filter += " *." + upper_ascii(ext);
    }
    args.push_back("--file-filter=" + filter);
  }
  return args;
}

FileDialogAnswer run_file_dialog(const FileDialogRequest& request) {
  std::vector<std::string> argv{"zenity"};
  for (std::string& a : zenity_arguments(request)) argv.push_back(std::move(a));
  SpawnOptions options;
  options.stdout_mode = Stdio::Pipe;
  options.die_with_parent = true;  // no dialog outlives the program
  SpawnResult started = spawn_process(argv, options);
  FileDialogAnswer answer;
  if (!started.ok()) {
    answer.error = "Couldn't open the file chooser (zenity: " + started.error + ").";
    return answer;
  }
  Process& child = *started.process;
  UniqueFd out = child.take_stdout();
  std::string text;
  char buffer[4096];
  for (long n; (n = read_some(out.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  const ExitStatus status = child.wait();
  // 1 is a cancel; anything else but success is a dialog that could not be shown.
  if (status.exited && status.code == 1) return answer;
  if (!status.success()) {
    answer.error = "Couldn't open the file chooser.";
    return answer;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const char split = request.kind == FileDialogKind::SeveralFiles ? kSeparator : '\n';
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(split, start);
    std::string path = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!path.empty()) answer.paths.push_back(std::move(path));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return answer;
}

}  // namespace vesperine
