# The display list reads monitor positions through XRandR.
if(NOT WIN32)
  pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
  target_link_libraries(vesperine_core PUBLIC PkgConfig::XRANDR)
endif()
