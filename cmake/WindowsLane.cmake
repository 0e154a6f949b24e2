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

# Test helpers that start Linux servers (Xvfb, Xorg, PulseAudio, an RTMP
# receiver, stunnel) or drive the GUI program.
vesperine_windows_tests_left_out("Linux test servers and the GUI"
  tests/support/fake_gui.cpp tests/support/pulse_server.cpp tests/support/rtmp_receiver.cpp
  tests/support/shell_driver.cpp tests/support/tls_front.cpp tests/support/xorg_dummy.cpp
  tests/support/xvfb.cpp)
# Tests of the GUI program and its views: the program itself is not in the lane.
file(GLOB_RECURSE _gui_tests RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/app/*_test.cpp ${CMAKE_SOURCE_DIR}/tests/ui_*/*_test.cpp)
vesperine_windows_tests_left_out("GUI program" ${_gui_tests})
# The comparison of the character tables with ICU: ICU has no Windows build here.
vesperine_windows_tests_left_out("compares with ICU" tests/bible/unicode_icu_test.cpp)
# Tests of code the lane leaves out above, or that start Linux programs.
# -DVESPERINE_WINDOWS_TRY_ALL_TESTS=ON builds them all, to see which now build.
option(VESPERINE_WINDOWS_TRY_ALL_TESTS "Build the left-out core tests too" OFF)
if(VESPERINE_WINDOWS_TRY_ALL_TESTS)
  return()
endif()
vesperine_windows_tests_left_out("the camera-access repair (pkexec, sh, udev) is Linux's own"
  tests/media/camera_access_test.cpp)
vesperine_windows_tests_left_out("native file dialogs (platform/file_dialog has no Windows side yet)"
  tests/platform/file_dialog_test.cpp)
vesperine_windows_tests_left_out("the sound engine links the device layer (audio_backend has no Windows side yet)"
  tests/audio/audio_engine_test.cpp tests/audio/mixer_test.cpp tests/audio/tracks_test.cpp
  tests/media/player_registry_test.cpp)
vesperine_windows_tests_left_out("the encoder's sound socket (platform/net has no Windows side yet)"
  tests/stream/encoder_e2e_test.cpp tests/stream/encoder_session_test.cpp)
vesperine_windows_tests_left_out("PulseAudio, X11 and V4L2"
  tests/audio/devices_test.cpp tests/audio/devices_pulse_test.cpp tests/audio/device_backend_pulse_test.cpp
  tests/media/capture_devices_test.cpp tests/media/capture_inputs_test.cpp tests/media/x11_capture_test.cpp)
vesperine_windows_tests_left_out("a named pipe (mkfifo) as the settings file" tests/model/saved_test.cpp)
vesperine_windows_tests_left_out("sockets (platform/net)" tests/stream/destinations_test.cpp
  tests/stream/encoder_args_test.cpp)
