# Runs zav-header-gen (GEN) and compares its output with the committed HEADER.
execute_process(COMMAND ${GEN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zav-header-gen failed (${rc}):\n${err}")
endif()
file(READ ${HEADER} committed)
if(NOT out STREQUAL committed)
  message(FATAL_ERROR "${HEADER} is out of date: run zav-header-gen > include/zav/zav.h")
endif()
