# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# std::thread and std::mutex work). Tests run under wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESPERINE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESPERINE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESPERINE_MINGW}-g++-posix)
set(CMAKE_ASM_COMPILER ${VESPERINE_MINGW}-gcc-posix)
set(CMAKE_RC_COMPILER ${VESPERINE_MINGW}-windres)

# The libraries Debian has no Windows build of are cross-built into .cache by
# scripts/setup.d/30-windows-libs.sh; the lane looks there and in MinGW's own tree.
get_filename_component(VESPERINE_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VESPERINE_WIN_PREFIX "${VESPERINE_SOURCE_ROOT}/.cache/windows/prefix" CACHE PATH "Cross-built Windows libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${VESPERINE_MINGW} ${VESPERINE_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe per test: no MinGW runtime DLLs to put on wine's path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR "${VESPERINE_SOURCE_ROOT}/scripts/wine-run")
