# Run by CTest: the compile-time check of src/abi/export_check.cpp accepts the export table as it is and
# rejects a copy in which one routine's word count is off by one, naming that routine.
#   -DCXX=<compiler> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder>
set(check ${SOURCE_DIR}/src/abi/export_check.cpp)
set(flags -std=c++20 -fsyntax-only -I${SOURCE_DIR}/include)

execute_process(COMMAND ${CXX} ${flags} -I${SOURCE_DIR}/src ${check}
                RESULT_VARIABLE ok_result ERROR_VARIABLE ok_errors)
if(NOT ok_result EQUAL 0)
  message(FATAL_ERROR "the export table as it is fails its own check:\n${ok_errors}")
endif()

file(READ ${SOURCE_DIR}/src/abi/exports.def table)
string(REGEX MATCH "QV_EXPORT\\(EARTHDISTANCE, ([0-9]+)," row "${table}")
if(NOT row)
  message(FATAL_ERROR "no EARTHDISTANCE row in exports.def to alter")
endif()
math(EXPR wrong "${CMAKE_MATCH_1} + 1")
string(REPLACE "${row}" "QV_EXPORT(EARTHDISTANCE, ${wrong}," table "${table}")
file(MAKE_DIRECTORY ${WORK_DIR}/abi)
file(WRITE ${WORK_DIR}/abi/exports.def "${table}")
execute_process(COMMAND ${CXX} ${flags} -I${WORK_DIR} -I${SOURCE_DIR}/src ${check}
                RESULT_VARIABLE bad_result ERROR_VARIABLE bad_errors)
if(bad_result EQUAL 0)
  message(FATAL_ERROR "a word count of ${wrong} for EARTHDISTANCE compiled")
endif()
if(NOT bad_errors MATCHES "word count of EARTHDISTANCE disagrees with its prototype")
  message(FATAL_ERROR "the wrong count failed without naming the routine:\n${bad_errors}")
endif()
message(STATUS "a wrong word count fails the build and names the routine")
