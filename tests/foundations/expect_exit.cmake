# Runs a program for ctest and checks how it ends: its exit status and a regular expression that its error output
# must match.
#   cmake -DPROGRAM=<program> [-DEMULATOR=<runner>] -DARGS=<arguments separated by |> -DEXPECT_RC=<status>
#         -DEXPECT_ERR=<regex> -P expect_exit.cmake
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${arguments} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
string(REPLACE ";" " " command "${PROGRAM};${arguments}")
if(NOT "${status}" STREQUAL "${EXPECT_RC}" OR NOT errors MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "${command}: exit status '${status}' (expected ${EXPECT_RC}), error output:\n"
                      "${errors}\n(expected to match '${EXPECT_ERR}')")
endif()
