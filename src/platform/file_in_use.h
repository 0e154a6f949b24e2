// A file a running program still uses, kept from a sweep that removes what
// earlier runs left behind: the user of the file holds it and writes it
// through the hold, and the sweep removes a file only when nobody holds it. A
// sweep has a file for a few calls only and never waits meanwhile, so a hold
// that finds one at work waits for it, however long it is kept from
// finishing: the file is then gone (and made afresh) or free.
// Linux (file_in_use_linux.cpp): the hold is a descriptor open for reading and
// writing, with a shared flock; the sweep takes an exclusive flock without
// waiting, and a file whose lock it cannot have is in use; a hold that cannot
// have its lock at once waits for it. flock locks belong to the open file, not
// the process, so a hold keeps the file from a sweep in the same program too.
// Both sides check, once locked, that the name still gives the file they
// locked (the other may have removed or replaced it in between), and neither
// follows a link. The locks are advisory: only these calls respect them.
// Windows (file_in_use_win.cpp): the hold is a handle for reading and writing
// opened without FILE_SHARE_DELETE, so nobody can open the file to remove or
// rename it while it is held (the system refuses with a sharing violation);
// the sweep opens the file for removal itself, so a held file is refused to
// it, and a link or junction (a reparse point) is never removed (a hold opens
// what a link points at, as any open by name does there). A hold waits
// while the sweep has the file open (a sharing violation) or its removal is
// pending; any other refusal (a folder, an access rule) is for good and ends
// the take at once. Nothing left for Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace vesperine {

// Holds a file, made empty when missing, for as long as the hold lives, and
// writes it. An empty hold when it could not be taken (no such folder, a
// folder or, on Linux, a link of that name): there is then no file to write.
class FileHold {
 public:
  FileHold() = default;
  ~FileHold();
  FileHold(FileHold&& other) noexcept;
  FileHold& operator=(FileHold&& other) noexcept;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  // Makes `path` if needed and holds the file it names, waiting for a sweep
  // that has it. `keep_waiting`, when given, is asked before each wait and
  // ends the take when it says no (tests count the waits through it).
  static FileHold take(const std::filesystem::path& path, const std::function<bool()>& keep_waiting = {});
  explicit operator bool() const;
  // The held file's own, never whatever has its name by now. False when the
  // system refused (or the hold is empty).
  bool write_at(std::uint64_t offset_bytes, const void* data, std::size_t size_bytes);
  bool truncate();  // to nothing, to be written again from its start
  // Lets go before the hold's end: on Windows its holder can remove it only then.
  void release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // the system's HANDLE; nullptr when empty
#else
  int fd_ = -1;
#endif
};

enum class Removal {
  Removed,
  InUse,  // someone holds it: left where it is
  Kept,   // not a plain file of that name (gone, a folder, a link), or the system refused
};

// Removes `path` when it is a plain file nobody holds; never a folder, nor a
// link (or what it points at).
Removal remove_unless_in_use(const std::filesystem::path& path);

}  // namespace vesperine
