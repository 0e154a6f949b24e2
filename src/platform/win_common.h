#pragma once
// What the Windows sides of the platform layer share: the holder of a COM
// reference, the system's text for an error code, and the full paths of the
// system's own programs. Windows only: no Linux side, no Linux file includes it.
// (UTF-8 <-> UTF-16 is text_path.h's.)
#ifndef _WIN32
#error "win_common.h is for the Windows sides of the platform layer only"
#endif

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/text_path.h"

namespace vesperine {

// ---- COM ----

// Owns one reference to a COM interface.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Com& operator=(const Com& other) {
    if (this != &other) {
      if (other.p_ != nullptr) other.p_->AddRef();
      reset();
      p_ = other.p_;
    }
    return *this;
  }
  Com(Com&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Com& operator=(Com&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  // For the out-parameter of a call that hands over a new reference.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// ---- Error texts ----

// The system's text for a Win32 or Winsock error code or an HRESULT, in the
// user's language, without the line break and full stop it ends with, so it can
// sit inside a sentence of ours. Empty when the system has no text for it.
inline std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = utf8_from_wide(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

// The same, or "{unknown} {code}" when the system has no text for the code.
inline std::string system_error_text(DWORD code, std::string_view unknown = "system error") {
  std::string text = system_message(code);
  if (text.empty()) text = std::string(unknown) + " " + std::to_string(code);
  return text;
}

// ---- The system's programs ----

// Where the system's own programs are, relative to the system folder.
inline constexpr std::wstring_view kCmdProgram = L"cmd.exe";
inline constexpr std::wstring_view kPowerShellProgram = L"WindowsPowerShell\\v1.0\\powershell.exe";

// The full path (UTF-8) of a program of the system, in the system folder
// (GetSystemDirectoryW). Started by its bare name, Windows would look in the
// program's own folder and the current folder first, and a zip unpacked into
// Downloads could hold a "cmd.exe" of anybody's. Empty when the system folder
// cannot be read.
inline std::string system_program(std::wstring_view relative) {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring path(folder, n);
  if (path.back() != L'\\') path.push_back(L'\\');
  path.append(relative);
  return utf8_from_wide(path);
}

}  // namespace vesperine
