# Runs one script test: `zav-cc --run` on SRC, whose standard output must
# equal the text of the sibling .out file (when there is one) and whose exit
# code must equal the number in a "// exit: N" line of the source (0 without).
# A source with "// check-fails" must instead fail `zav-cc --check`, and its
# messages must contain the text of the sibling .err file.
get_filename_component(dir ${SRC} DIRECTORY)
get_filename_component(name ${SRC} NAME_WE)
file(READ ${SRC} source)
if(source MATCHES "// check-fails")
  execute_process(COMMAND ${ZAVCC} --check ${name}.c WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: compiled, but should fail")
  endif()
  file(READ ${dir}/${name}.err expected)
  string(STRIP "${expected}" expected)
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: messages\n${err}\ndo not contain\n${expected}")
  endif()
  return()
endif()
set(want_rc 0)
if(source MATCHES "// exit: ([0-9]+)")
  set(want_rc ${CMAKE_MATCH_1})
endif()
execute_process(COMMAND ${ZAVCC} --run ${name}.c WORKING_DIRECTORY ${dir}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL want_rc)
  message(FATAL_ERROR "${name}: exit code ${rc}, expected ${want_rc}\n${err}\n${out}")
endif()
if(EXISTS ${dir}/${name}.out)
  file(READ ${dir}/${name}.out expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${name}: output\n${out}\nexpected\n${expected}")
  endif()
endif()
