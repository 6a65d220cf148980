# Run after gtk_tests is linked: lists its suites and writes one CTest test
# per suite (each on its own display), so that a new suite runs without being
# named anywhere. cmake -DBINARY= -DRUNNER= -DOUT= -DTIMEOUT= -P discover_suites.cmake
execute_process(COMMAND ${BINARY} --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the toolkit test suites failed (${status}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "# Generated from `${BINARY} --gtest_list_tests`.\n")
set(count 0)
foreach(line IN LISTS lines)
  # Suites start at the left edge ("Suite." or "Prefix/Suite.  # TypeParam ..."); tests are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(REPLACE "/" "_" name "${suite}")
    string(APPEND content
           "add_test([=[gtk_${name}]=] /usr/bin/python3 [=[${RUNNER}]=] [=[${BINARY}]=] [=[--gtest_filter=${suite}.*]=])\n"
           "set_tests_properties([=[gtk_${name}]=] PROPERTIES LABELS gtk TIMEOUT ${TIMEOUT})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "gtk_tests lists no test suite:\n${listing}")
endif()
file(WRITE "${OUT}" "${content}")
