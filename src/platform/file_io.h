// The few file calls the settings file needs, with the guarantees it needs:
// a whole-file read that tells "missing" from "there but unreadable", and a
// replace-by-rename write that reaches the disk before it replaces anything.
// Linux (file_io_linux.cpp): POSIX open/read/write/fsync/rename, files created
// with mode 0600, the folder flushed after a rename.
// Windows (file_io_win.cpp): CreateFileW with the UTF-16 path, FlushFileBuffers,
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH (the
// rename reaches the disk before the call returns), and files created with a
// protected DACL that allows the user and the system account only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vesperine {

enum class FileReadStatus { Ok, Missing, Failed, TooLarge };

struct FileRead {
  FileReadStatus status = FileReadStatus::Failed;
  std::string bytes;  // Ok: the whole file
  std::string error;  // Failed: the system's reason
};

// Reads the whole file. A missing file (or folder) is Missing; any other
// failure is Failed. Files above `max_bytes` are not read (TooLarge).
FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `bytes` into `temp` (created readable by the user only), flushes it
// to disk, renames it over `target` and flushes the folder. False when the
// target was not replaced; the target is then as it was.
bool replace_file_durably(const std::filesystem::path& temp, const std::filesystem::path& target,
                          const std::string& bytes);

// Renames `from` to `to`, replacing `to`, and makes `to` readable by the user only.
bool move_file_private(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies `from` to `to` (replacing it), readable by the user only, flushed to disk.
bool copy_file_private(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `path` is a file the user can read and write and nobody else can
// (Linux: mode 0600; Windows: a DACL that allows the user, and the system
// account at most, and nobody else).
bool file_is_private(const std::filesystem::path& path);

}  // namespace vesperine
