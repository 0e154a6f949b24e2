// Linked into every Windows test program. A test program that died of an
// exception on some thread under wine could leave nothing behind (what it had
// printed still sat in the C runtime's buffer), or even end with status 0 once
// wine's debugger had shown the crash. Here its output goes out as it is
// written, and an exception nobody handles is named on standard error and ends
// the program with the exception's code, which no test run takes for a pass.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI report_unhandled(EXCEPTION_POINTERS* e) {
  std::fprintf(stderr, "test program: unhandled exception 0x%08lx at %p in thread %lu\n",
               static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode), e->ExceptionRecord->ExceptionAddress,
               static_cast<unsigned long>(GetCurrentThreadId()));
  std::fflush(stderr);
  return EXCEPTION_EXECUTE_HANDLER;
}

[[maybe_unused]] const bool installed = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  SetUnhandledExceptionFilter(report_unhandled);
  return true;
}();

}  // namespace
