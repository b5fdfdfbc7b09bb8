# Run by ctest before it runs the tests (not at configure time): lists the
# GoogleTest suites of a test program and writes one CTest test per suite,
# which runs the suite's tests in one process. See skyloom_tests_by_suite in
# SkyloomTargets.cmake.
function(skyloom_write_suite_tests executable working_dir label timeout ctest_file)
  execute_process(COMMAND "${executable}" --gtest_list_tests
    WORKING_DIRECTORY "${working_dir}" TIMEOUT 60
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${executable} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  # Only suite names matter, and they hold no ';': the printed parameters may.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    # Suites start at the line's beginning and end in '.'; their tests are indented.
    if(line MATCHES "^([^ ]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND content
        "add_test([==[${suite}]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${working_dir}]==] "
        "LABELS [==[${label}]==] TIMEOUT ${timeout})\n")
    endif()
  endforeach()
  if(content STREQUAL "")
    message(FATAL_ERROR "${executable} lists no test suite")
  endif()
  file(WRITE "${ctest_file}" "${content}")
endfunction()
