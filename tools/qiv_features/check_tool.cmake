# Runs qiv_features for ctest.
#   -DTOOL=<program> [-DEMULATOR=<runner>] -DARGS=<arguments separated by |> -DEXPECT_RC=<exit status>
#   [-DEXPECT_ERR=<regex the error output must match>] [-DSAME_A=<file> -DSAME_B=<file>]
# SAME_A/SAME_B: after the run, the two files must be byte-identical.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${EMULATOR} ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT "${rc}" STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "qiv_features ${args}: exit status '${rc}', expected ${EXPECT_RC}\n${err}")
endif()
if(DEFINED EXPECT_ERR AND NOT err MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "qiv_features ${args}: error output does not match '${EXPECT_ERR}':\n${err}")
endif()
if(DEFINED SAME_A)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SAME_A} ${SAME_B} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${SAME_A} and ${SAME_B} differ")
  endif()
endif()
