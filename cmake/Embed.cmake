# vesperine_embed(SYMBOL <name> FILE <path>)
# Puts a file's bytes into the core library without a hex dump step:
# the assembler includes the file directly. The generated header
# "embedded/<name>.h" offers std::span<const unsigned char> embedded_<name>().
function(vesperine_embed)
  cmake_parse_arguments(E "" "SYMBOL;FILE" "" ${ARGN})
  if(NOT EXISTS "${E_FILE}")
    message(FATAL_ERROR "Missing generated asset ${E_FILE}: run scripts/setup first.")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/embedded)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/${E_SYMBOL}.h.tmp
"#pragma once\n#include <span>\n\
extern \"C\" const unsigned char vesperine_embed_${E_SYMBOL}_begin[];\n\
extern \"C\" const unsigned char vesperine_embed_${E_SYMBOL}_end[];\n\
inline std::span<const unsigned char> embedded_${E_SYMBOL}() {\n\
  return {vesperine_embed_${E_SYMBOL}_begin, vesperine_embed_${E_SYMBOL}_end};\n}\n")
  configure_file(${dir}/${E_SYMBOL}.h.tmp ${dir}/${E_SYMBOL}.h COPYONLY)
  # ELF and PE/COFF name their read-only data section differently, and only
  # ELF knows the note that keeps the stack non-executable.
  if(WIN32)
    set(rodata ".section .rdata,\"dr\"")
    set(stack_note "")
  else()
    set(rodata ".section .rodata")
    set(stack_note "    .section .note.GNU-stack,\"\",@progbits\n")
  endif()
  file(WRITE ${dir}/${E_SYMBOL}.S.tmp
"    ${rodata}\n\
    .global vesperine_embed_${E_SYMBOL}_begin\n\
    .global vesperine_embed_${E_SYMBOL}_end\n\
    .balign 16\n\
vesperine_embed_${E_SYMBOL}_begin:\n\
    .incbin \"${E_FILE}\"\n\
vesperine_embed_${E_SYMBOL}_end:\n\
    .byte 0\n\
${stack_note}")
  configure_file(${dir}/${E_SYMBOL}.S.tmp ${dir}/${E_SYMBOL}.S COPYONLY)
  set_source_files_properties(${dir}/${E_SYMBOL}.S PROPERTIES OBJECT_DEPENDS "${E_FILE}")
  target_sources(vesperine_core PRIVATE ${dir}/${E_SYMBOL}.S)
endfunction()
