# vandrel_lay_out_code(TARGET REACHED_FUNCTIONS): the functions named in REACHED_FUNCTIONS (made by
# scripts/code-layout) are laid out together at the start of the optimised program's code: the kernel
# maps the pages around each page a run touches, so the same code scattered among the rest keeps nearly
# all of the program resident. A section matches its function's name with or without the suffixes of the
# optimiser's copies. GNU ld reads the script beside its own default one; a linker that cannot (gold
# knows no INSERT) is asked first and links the program in its own order, as a Clang build, linked by
# LLVM's linker, is left.
include(CheckLinkerFlag)
function(vandrel_lay_out_code target reached_functions)
  if(NOT EXISTS ${reached_functions} OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${reached_functions})
  file(STRINGS ${reached_functions} reached_names REGEX "^[A-Za-z0-9_$]+$")
  set(code_layout "SECTIONS\n{\n  .text.reached :\n  {\n")
  foreach(name IN LISTS reached_names)
    string(APPEND code_layout "    *(.text.${name} .text.${name}.*)\n")
  endforeach()
  string(APPEND code_layout "  }\n}\nINSERT BEFORE .text;\n")
  set(code_layout_script ${CMAKE_CURRENT_BINARY_DIR}/code-layout.ld)
  file(CONFIGURE OUTPUT ${code_layout_script} CONTENT "${code_layout}" @ONLY)
  check_linker_flag(CXX "LINKER:-T,${code_layout_script}" VANDREL_LINKER_READS_CODE_LAYOUT)
  if(VANDREL_LINKER_READS_CODE_LAYOUT)
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:LINKER:-T,${code_layout_script}>)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${code_layout_script})
  endif()
endfunction()
