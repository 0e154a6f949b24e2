// Linux side of the native file dialogs: zenity (see file_dialog.h).
#include "platform/file_dialog.h"
#include "platform/process.h"

namespace vesperine {

// Runs zenity as a child process and turns its output and exit status into an answer. The output
// is read to its end first, then the status is judged, and only a success has its text split into
// paths. The owner window is ignored here.
void set_file_dialog_owner(void*) {}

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
  // Read before the wait: a child blocked on a full pipe would never exit.
  for (long n; (n = read_some(out.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  const ExitStatus status = child.wait();
  // 1 is a cancel; anything else but success is a dialog that could not be shown.
  if (status.exited && status.code == 1) return answer;
  if (!status.success()) {
    answer.error = "Couldn't open the file chooser.";
    return answer;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const char split = request.kind == FileDialogKind::SeveralFiles ? kZenitySeparator : '\n';
  std::size_t start = 0;
  // For "/a", separator, "/b" the first pass adds "/a" and moves start to 3; the second finds no
  // separator, adds "/b" and stops. Empty text adds nothing.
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
