#pragma once
// Native file and folder dialogs.
// Linux: `zenity --file-selection` as a child process (argv only, never a shell
// string); the call blocks until the operator answers, so callers run it off the
// UI thread (the App runs it as a job and applies the answer when it arrives).
// Windows: the common item dialog (IFileOpenDialog), not written yet.
// Its .cpp is built on Linux only (LINUX_ONLY_PLATFORM_SOURCES in CMakeLists.txt).

#include <string>
#include <vector>

namespace vesperine {

enum class FileDialogKind { OneFile, SeveralFiles, Folder };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::OneFile;
  std::string title;
  std::string filter_name;              // e.g. "Pictures and videos"; empty: no filter
  std::vector<std::string> extensions;  // without the dot, e.g. {"png", "jpg"}
};

struct FileDialogAnswer {
  std::vector<std::string> paths;  // empty when cancelled
  std::string error;               // set when no dialog could be shown
};

FileDialogAnswer run_file_dialog(const FileDialogRequest& request);

// The argument list given to zenity (without the program name).
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);

}  // namespace vesperine
