#pragma once
// Native file and folder dialogs. `run_file_dialog` blocks until the operator
// answers, so callers run it off the UI thread (the App runs it as a job and
// applies the answer when it arrives, polled each frame).
// Linux (file_dialog_linux.cpp): `zenity --file-selection` as a child process
// (argv only, never a shell string).
// Windows (file_dialog_win.cpp): the common item dialog (IFileOpenDialog), shown
// from a thread of its own with COM in a single-threaded apartment, whatever the
// calling thread has set up, owned by the main window; titles, filters and
// answers cross as UTF-16, and a COM call that fails is a dialog that could not
// be shown.
// file_dialog.cpp holds what both build: zenity's arguments and the filters.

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

// The window every later dialog belongs to (Windows: the main window's HWND, so
// a dialog never opens behind it or the projector); null for none. Any thread.
// Linux: nothing (zenity's window is placed by the window manager).
void set_file_dialog_owner(void* native_window);

// Between the paths zenity prints for several files: a control character no
// file name of a normal desktop holds, unlike the space or "|" of its default.
inline constexpr char kZenitySeparator = '\x1f';

// The argument list given to zenity (without the program name).
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);

// One entry of the Windows dialog's file-type list.
struct FileDialogFilter {
  std::string name;      // "Pictures"
  std::string patterns;  // "*.png;*.jpg"
  bool operator==(const FileDialogFilter&) const = default;
};

// The file types offered: none for a folder or without extensions, else one
// entry with the caller's name ("Files" when it gave none).
std::vector<FileDialogFilter> dialog_filters(const FileDialogRequest& request);

}  // namespace vesperine
