// The dialogs' descriptions, the same on both systems (see file_dialog.h).
#include "platform/file_dialog.h"

#include <cctype>

namespace vesperine {

namespace {

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string filter_name_of(const FileDialogRequest& request) {
  return request.filter_name.empty() ? std::string("Files") : request.filter_name;
}

}  // namespace

std::vector<std::string> zenity_arguments(const FileDialogRequest& request) {
  std::vector<std::string> args{"--file-selection"};
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  switch (request.kind) {
    case FileDialogKind::OneFile: break;
    case FileDialogKind::SeveralFiles:
      args.push_back("--multiple");
      args.push_back(std::string("--separator=") + kZenitySeparator);
      break;
    case FileDialogKind::Folder: args.push_back("--directory"); break;
  }
  if (request.kind != FileDialogKind::Folder && !request.extensions.empty()) {
    // Patterns are matched case by case: "photo.JPG" must show too.
    std::string filter = filter_name_of(request) + " |";
    for (const std::string& ext : request.extensions) {
      filter += " *." + ext;
      if (upper_ascii(ext) != ext) filter += " *." + upper_ascii(ext);
    }
    args.push_back("--file-filter=" + filter);
  }
  return args;
}

std::vector<FileDialogFilter> dialog_filters(const FileDialogRequest& request) {
  if (request.kind == FileDialogKind::Folder || request.extensions.empty()) return {};
  // Windows matches patterns without regard to case, so one per extension.
  std::string patterns;
  for (const std::string& ext : request.extensions) {
    if (!patterns.empty()) patterns += ';';
    patterns += "*." + ext;
  }
  return {{filter_name_of(request), patterns}};
}

}  // namespace vesperine
