// Windows side of the native file dialogs: the common item dialog (see file_dialog.h).
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/file_dialog.h"
#include "platform/text_path.h"
#include "platform/thread_name.h"
#include "platform/win_common.h"

namespace vesperine {

namespace {

constexpr const char* kCouldNotOpen = "Couldn't open the file chooser.";

// The main window, owner of every dialog: a dialog without an owner can open
// behind the main window or the projector and look as if nothing happened.
std::atomic<HWND> g_owner{nullptr};

std::string path_of(IShellItem* item) {
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return {};
  std::string path = utf8_from_wide(name);
  ::CoTaskMemFree(name);
  return path;
}

// The options of the request's kind, on top of what the dialog had.
HRESULT set_options(IFileOpenDialog* dialog, FileDialogKind kind) {
  FILEOPENDIALOGOPTIONS options = 0;
  if (HRESULT hr = dialog->GetOptions(&options); FAILED(hr)) return hr;
  // Only real files and folders: the program hands the paths to FFmpeg and reads them itself.
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  switch (kind) {
    case FileDialogKind::OneFile: options |= FOS_FILEMUSTEXIST; break;
    case FileDialogKind::SeveralFiles: options |= FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT; break;
    case FileDialogKind::Folder: options |= FOS_PICKFOLDERS; break;
  }
  return dialog->SetOptions(options);
}

HRESULT set_file_types(IFileOpenDialog* dialog, const FileDialogRequest& request) {
  const std::vector<FileDialogFilter> filters = dialog_filters(request);
  if (filters.empty()) return S_OK;
  std::vector<std::wstring> texts;  // the specs below point into these
  for (const auto& f : filters) {
    texts.push_back(wide_from_utf8(f.name));
    texts.push_back(wide_from_utf8(f.patterns));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
  return dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
}

// The chosen paths; a failure to read them is a dialog that did not work.
HRESULT read_results(IFileOpenDialog* dialog, FileDialogKind kind, std::vector<std::string>& paths) {
  if (kind != FileDialogKind::SeveralFiles) {
    Com<IShellItem> item;
    if (HRESULT hr = dialog->GetResult(item.put()); FAILED(hr)) return hr;
    std::string path = path_of(item.get());
    if (!path.empty()) paths.push_back(std::move(path));
    return S_OK;
  }
  Com<IShellItemArray> items;
  DWORD count = 0;
  if (HRESULT hr = dialog->GetResults(items.put()); FAILED(hr)) return hr;
  if (HRESULT hr = items->GetCount(&count); FAILED(hr)) return hr;
  for (DWORD i = 0; i < count; ++i) {
    Com<IShellItem> item;
    if (HRESULT hr = items->GetItemAt(i, item.put()); FAILED(hr)) return hr;
    // An item without a file-system path (forced off above) is left out.
    std::string path = path_of(item.get());
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return S_OK;
}

// Shows the dialog on the calling thread, which has COM set up as a
// single-threaded apartment.
FileDialogAnswer show_dialog(const FileDialogRequest& request) {
  FileDialogAnswer answer;
  Com<IFileOpenDialog> dialog;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  dialog.put_void());
  if (SUCCEEDED(hr)) hr = set_options(dialog.get(), request.kind);
  if (SUCCEEDED(hr) && !request.title.empty()) hr = dialog->SetTitle(wide_from_utf8(request.title).c_str());
  if (SUCCEEDED(hr)) hr = set_file_types(dialog.get(), request);
  if (SUCCEEDED(hr)) {
    // Owned by the main window, the dialog stays above it (and the main window
    // takes no clicks meanwhile, as with any dialog it opened itself).
    HWND owner = g_owner.load();
    if (owner != nullptr && !::IsWindow(owner)) owner = nullptr;
    hr = dialog->Show(owner);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return answer;  // a cancel is an empty answer
  }
  if (SUCCEEDED(hr)) hr = read_results(dialog.get(), request.kind, answer.paths);
  if (FAILED(hr)) {
    answer.paths.clear();
    answer.error = kCouldNotOpen;
  }
  return answer;
}

}  // namespace

void set_file_dialog_owner(void* native_window) { g_owner.store(static_cast<HWND>(native_window)); }

FileDialogAnswer run_file_dialog(const FileDialogRequest& request) {
  // A thread of the dialog's own: the dialog needs a single-threaded apartment,
  // and the caller's thread may already be in another one.
  FileDialogAnswer answer;
  try {
    std::thread([&] {
      name_this_thread("file-dialog");
      const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      if (FAILED(com)) {
        answer.error = kCouldNotOpen;
        return;
      }
      try {
        answer = show_dialog(request);
      } catch (const std::exception&) {
        answer.error = kCouldNotOpen;  // out of memory: no answer rather than an end of the program
      }
      ::CoUninitialize();
    }).join();
  } catch (const std::system_error&) {
    answer.error = kCouldNotOpen;  // no thread to be had
  }
  return answer;
}

}  // namespace vesperine
