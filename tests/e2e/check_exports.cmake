# Checks that the shared library's dynamic symbol table defines exactly the host functions and the engine
# handle's constructor and destructor. Arguments: -DNM=<nm> -DLIBRARY=<path>.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* +[TtWwDdBbRrVviu] +([^ ]+)$")
    list(APPEND found ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT found)
set(expected
  QivAutoLearnGetInstance QivAutoLearnInit QivAutolearnGetInfo QivAutolearnProcess QivAutolearnRelease
  QivAutolearnSetParameter QivAutolearnWritePcm
  _ZN6Tavrin3Qiv18QivAutoLearnEngineC1Ev _ZN6Tavrin3Qiv18QivAutoLearnEngineC2Ev
  _ZN6Tavrin3Qiv18QivAutoLearnEngineD1Ev _ZN6Tavrin3Qiv18QivAutoLearnEngineD2Ev)
list(SORT expected)
# Version nodes of the script appear as absolute symbols without a type we match; ignore nothing else.
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  found:    ${found}\n  expected: ${expected}")
endif()
message(STATUS "exports: ${found}")
