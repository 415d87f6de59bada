# cmake -DGENERATED=<file> -DCOMMITTED=<file> -DFIX=<command> -P check-same.cmake
# Fails, saying how to mend it, when a committed file differs from the one the build made.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GENERATED} ${COMMITTED} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is out of date (it differs from ${GENERATED}): ${FIX}")
endif()
