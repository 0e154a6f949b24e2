#include "platform/thread_name.h"

#include "platform/text_path.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vesperine {

#ifdef _WIN32

void name_this_thread(std::string_view name) {
  // Looked up at run time: SetThreadDescription exists from Windows 10 1607 on,
  // and older import libraries do not list it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr || name.empty()) return;
  set_description(::GetCurrentThread(), wide_from_utf8(name).c_str());
}

#else

void name_this_thread(std::string_view name) {
  const std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

#endif

}  // namespace vesperine
