# Character tables (case mapping, categories, Alphabetic/Cased/Case_Ignorable)
# generated on the build machine from Debian's unicode-data, for every target.
set(VESPERINE_UCD_DIR /usr/share/unicode CACHE PATH "Unicode Character Database folder")
if(NOT EXISTS ${VESPERINE_UCD_DIR}/UnicodeData.txt)
  message(FATAL_ERROR "Missing ${VESPERINE_UCD_DIR}/UnicodeData.txt: run scripts/setup first (unicode-data).")
endif()
find_program(VESPERINE_PYTHON3 python3 REQUIRED)
set(_ucd_files UnicodeData.txt SpecialCasing.txt DerivedCoreProperties.txt)
list(TRANSFORM _ucd_files PREPEND ${VESPERINE_UCD_DIR}/)
set(_unicode_tables ${CMAKE_BINARY_DIR}/generated/unicode_tables.h)
add_custom_command(OUTPUT ${_unicode_tables}
  COMMAND ${VESPERINE_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/unicode_tables.py ${VESPERINE_UCD_DIR} ${_unicode_tables}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/unicode_tables.py ${_ucd_files}
  COMMENT "Generating the Unicode tables"
  VERBATIM)
target_sources(vesperine_core PRIVATE ${_unicode_tables})
