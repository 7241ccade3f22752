# Runs the compiler once over CompileCheckProbe.cpp with MISUSES defined and checks that every line
# marked "must not compile: KIND" drew a diagnostic of that kind on its own line, and that no other line
# did. KIND "discarded" is GCC's warning for an ignored [[nodiscard]] result; "error" is any error.
# Arguments: -DCOMPILER=... -DPROBE=... -DSOURCE_ROOT=...
file(STRINGS "${PROBE}" probe_lines)
set(expected "")
set(line_number 0)
foreach(line IN LISTS probe_lines)
  math(EXPR line_number "${line_number} + 1")
  if(line MATCHES "must not compile: ([a-z]+)")
    list(APPEND expected "${line_number}:${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH expected expected_count)
if(expected_count EQUAL 0)
  message(FATAL_ERROR "the probe marks no line that must not compile")
endif()

execute_process(
  COMMAND "${COMPILER}" -std=c++20 -fsyntax-only -DMISUSES -I${SOURCE_ROOT} "${PROBE}"
  RESULT_VARIABLE result ERROR_VARIABLE diagnostics OUTPUT_VARIABLE output)

get_filename_component(probe_name "${PROBE}" NAME)
set(failures "")
foreach(entry IN LISTS expected)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 line)
  list(GET parts 1 kind)
  if(kind STREQUAL "discarded")
    set(pattern "${probe_name}:${line}:[0-9]+: warning: ignoring return value")
  else()
    set(pattern "${probe_name}:${line}:[0-9]+: error: ")
  endif()
  if(NOT diagnostics MATCHES "${pattern}")
    string(APPEND failures "line ${line} (${kind}) compiled without the expected diagnostic\n")
  endif()
endforeach()

# Every error or ignored-result warning must point at a marked line.
string(REGEX MATCHALL "${probe_name}:[0-9]+:[0-9]+: (error|warning: ignoring return value)" reported "${diagnostics}")
foreach(report IN LISTS reported)
  string(REGEX MATCH "${probe_name}:([0-9]+):" ignored "${report}")
  set(line "${CMAKE_MATCH_1}")
  if(NOT expected MATCHES "(^|;)${line}:")
    string(APPEND failures "unexpected diagnostic on line ${line}: ${report}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}compiler output:\n${diagnostics}")
endif()
message(STATUS "${expected_count} misuses refused")
