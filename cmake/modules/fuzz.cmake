# A short bounded fuzz run of the settings-file reader, as a test, where clang
# is installed (it builds its own tree in build-fuzz/ through scripts/fuzz).
find_program(VESPERINE_CLANGXX clang++)
if(VESPERINE_CLANGXX AND NOT CMAKE_CROSSCOMPILING)
  enable_testing()
  add_test(NAME saved_fuzz COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz 25)
  set_tests_properties(saved_fuzz PROPERTIES TIMEOUT 600 LABELS fuzz)
endif()
