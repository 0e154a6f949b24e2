// Windows side of the native file dialogs: the common item dialog (see file_dialog.h).
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <system_error>
#include <thread>

#include "platform/file_dialog.h"
#include "platform/text_path.h"
#include "platform/thread_name.h"

namespace vesperine {

namespace {

// Releases a COM interface when it goes.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T** out() { return &p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

constexpr const char* kCouldNotOpen = "Couldn't open the file chooser.";

std::string path_of(IShellItem* item) {
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return {};
  std::string path = utf8_from_wide(name);
  ::CoTaskMemFree(name);
  return path;
}

// Shows the dialog on the calling thread, which has COM set up as a
// single-threaded apartment.
FileDialogAnswer show_dialog(const FileDialogRequest& request) {
  FileDialogAnswer answer;
  Com<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.out())))) {
    answer.error = kCouldNotOpen;
    return answer;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Only real files and folders: the program hands the paths to FFmpeg and reads them itself.
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  switch (request.kind) {
    case FileDialogKind::OneFile: options |= FOS_FILEMUSTEXIST; break;
    case FileDialogKind::SeveralFiles: options |= FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT; break;
    case FileDialogKind::Folder: options |= FOS_PICKFOLDERS; break;
  }
  dialog->SetOptions(options);
  if (!request.title.empty()) dialog->SetTitle(wide_from_utf8(request.title).c_str());

  const std::vector<FileDialogFilter> filters = dialog_filters(request);
  std::vector<std::wstring> texts;  // the specs below point into these
  for (const auto& f : filters) {
    texts.push_back(wide_from_utf8(f.name));
    texts.push_back(wide_from_utf8(f.patterns));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());

  const HRESULT shown = dialog->Show(nullptr);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return answer;  // a cancel is an empty answer
  if (FAILED(shown)) {
    answer.error = kCouldNotOpen;
    return answer;
  }
  if (request.kind == FileDialogKind::SeveralFiles) {
    Com<IShellItemArray> items;
    DWORD count = 0;
    if (SUCCEEDED(dialog->GetResults(items.out())) && SUCCEEDED(items->GetCount(&count))) {
      for (DWORD i = 0; i < count; ++i) {
        Com<IShellItem> item;
        if (FAILED(items->GetItemAt(i, item.out()))) continue;
        std::string path = path_of(item.get());
        if (!path.empty()) answer.paths.push_back(std::move(path));
      }
    }
  } else {
    Com<IShellItem> item;
    if (SUCCEEDED(dialog->GetResult(item.out()))) {
      std::string path = path_of(item.get());
      if (!path.empty()) answer.paths.push_back(std::move(path));
    }
  }
  return answer;
}

}  // namespace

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
