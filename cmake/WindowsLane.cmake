# The Windows lane: what the cross build (cmake/mingw-w64.cmake) links against,
# and which sources and tests it leaves out until their Windows side exists.
# Included by the top CMakeLists.txt when the target is Windows.

# The lane promises a build without warnings, so a new one fails it. GCC 12's
# -Wrestrict misfires inside libstdc++'s string code at -O3 (GCC bug 105329;
# the Linux build shows it too), so that one is off.
add_compile_options(-Werror -Wno-restrict)

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)       # Debian's libz-mingw-w64-dev
find_package(Freetype REQUIRED)   # cross-built by scripts/setup.d/30-windows-libs.sh
find_package(GTest REQUIRED)      # likewise, from /usr/src/googletest
find_path(WEBP_INCLUDE_DIR webp/decode.h REQUIRED)
find_library(WEBP_LIBRARY webp REQUIRED)

# Header-only libraries come from the Linux packages: their headers are the
# same for any target. They are offered through a folder of links so the cross
# compiler never sees the rest of /usr/include.
set(VESPERINE_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VESPERINE_HOST_HEADERS})
foreach(link nlohmann stb)
  if(NOT EXISTS ${VESPERINE_HOST_HEADERS}/${link})
    file(CREATE_LINK /usr/include/${link} ${VESPERINE_HOST_HEADERS}/${link} SYMBOLIC)
  endif()
endforeach()
add_library(vesperine_host_headers INTERFACE)
target_include_directories(vesperine_host_headers SYSTEM INTERFACE
  ${VESPERINE_HOST_HEADERS} ${VESPERINE_HOST_HEADERS}/stb)

set(VESPERINE_WINDOWS_LIBS
  Threads::Threads ZLIB::ZLIB Freetype::Freetype ${WEBP_LIBRARY} vesperine_host_headers)
include_directories(SYSTEM ${WEBP_INCLUDE_DIR})

# ---- Left out of the Windows core, and why ----
set(VESPERINE_WINDOWS_LEFT_OUT)
macro(vesperine_windows_left_out why)
  foreach(f ${ARGN})
    list(APPEND VESPERINE_WINDOWS_LEFT_OUT ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
endmacro()

# Tests of the sound devices (WASAPI) run with a private PulseAudio server that
# wine's sound driver serves as the system's endpoints: scripts/wine-run-pulse
# starts it on the Linux side and runs the test under wine.
set(VESPERINE_WINDOWS_PULSE_TESTS device_backend_wasapi_win_test)

# ---- Test support and tests left out, and why ----
set(VESPERINE_WINDOWS_LEFT_OUT_SUPPORT)
set(VESPERINE_WINDOWS_LEFT_OUT_TESTS)
macro(vesperine_windows_tests_left_out why)
  foreach(f ${ARGN})
    if(f MATCHES "^tests/support/")
      list(APPEND VESPERINE_WINDOWS_LEFT_OUT_SUPPORT ${CMAKE_SOURCE_DIR}/${f})
    else()
      list(APPEND VESPERINE_WINDOWS_LEFT_OUT_TESTS ${CMAKE_SOURCE_DIR}/${f})
    endif()
  endforeach()
endmacro()

# Platform files with a Linux side only are left out by the top CMakeLists.txt
# (LINUX_ONLY_PLATFORM_SOURCES).

# The GUI program (vesperine.exe) links the whole core, so it is built once every
# platform file it uses has a Windows side; until then the lane builds the core
# and its tests. These Linux-only files it does not use on Windows: sound goes
# through WASAPI (audio_backend_wasapi_win.cpp), cameras are listed by FFmpeg's
# DirectShow input, and the camera-access repair is Linux's.
# -DVESPERINE_WINDOWS_FORCE_PROGRAM=ON builds it anyway (with stand-ins of one's
# own for what is missing).
option(VESPERINE_WINDOWS_FORCE_PROGRAM "Build vesperine.exe even when platform files lack a Windows side" OFF)
function(vesperine_windows_program_missing out)
  set(missing)
  foreach(name ${LINUX_ONLY_PLATFORM_SOURCES})
    if(NOT name MATCHES "^(audio_backend_pulse|capture_devices|camera_access)$")
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/platform/audio_backend_wasapi_win.cpp)
    list(APPEND missing audio_backend_wasapi)
  endif()
  foreach(f ${VESPERINE_WINDOWS_LEFT_OUT})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
    list(APPEND missing ${rel})
  endforeach()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

# Test helpers that start Linux servers (Xvfb, Xorg, PulseAudio, an RTMP
# receiver, stunnel) or drive the GUI program.
vesperine_windows_tests_left_out("Linux test servers and the GUI"
  tests/support/pulse_server.cpp tests/support/rtmp_receiver.cpp
  tests/support/shell_driver.cpp tests/support/tls_front.cpp tests/support/xorg_dummy.cpp
  tests/support/xvfb.cpp)
# Tests of the GUI program that start Linux servers (Xvfb, PulseAudio, an RTMP
# receiver) or open the real window from inside the test. The views' tests on the
# headless fake GUI run under wine; the real window is checked by the screenshot
# and go-live runs of the Windows program (tests/windows/).
vesperine_windows_tests_left_out("GUI tests that start Linux servers or the real window"
  tests/app/app_live_test.cpp tests/app/capture_run_test.cpp tests/app/gui_shell_test.cpp tests/app/main_window_test.cpp
  tests/app/toast_picture_test.cpp tests/app/closing_picture_test.cpp tests/ui_graphics/right_column_shell_test.cpp
  tests/ui_library/library_column_test.cpp tests/ui_outputs/output_monitor_shell_test.cpp
  tests/ui_outputs/projector_shell_test.cpp tests/ui_setup/setup_shell_test.cpp
  tests/ui_sound/sound_tab_pulse_test.cpp tests/ui_sources/sources_shell_test.cpp tests/app/window_follows_test.cpp)
# The comparison of the character tables with ICU: ICU has no Windows build here.
vesperine_windows_tests_left_out("compares with ICU" tests/text/unicode_icu_test.cpp)
# The flash and beep judge serves the stream tests, which run on Linux alone.
vesperine_windows_tests_left_out("judges the Linux stream tests' files" tests/helpers/av_marks_test.cpp)
# Tests of code the lane leaves out above, or that start Linux programs.
# -DVESPERINE_WINDOWS_TRY_ALL_TESTS=ON builds them all, to see which now build.
option(VESPERINE_WINDOWS_TRY_ALL_TESTS "Build the left-out core tests too" OFF)
if(VESPERINE_WINDOWS_TRY_ALL_TESTS)
  return()
endif()
vesperine_windows_tests_left_out("starts its RTMP receivers (and PulseAudio), Linux programs, from inside the test"
  tests/stream/encoder_e2e_test.cpp tests/stream/mic_to_stream_e2e_test.cpp tests/stream/rtmp_receiver_test.cpp)
vesperine_windows_tests_left_out("the Linux sound layer, with a PulseAudio server the test process starts"
  tests/audio/devices_pulse_test.cpp tests/audio/device_backend_pulse_test.cpp)
vesperine_windows_tests_left_out("V4L2 cameras and X11 screen capture are Linux's own"
  tests/media/capture_devices_test.cpp tests/media/capture_inputs_test.cpp tests/media/x11_capture_test.cpp)
