# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the cfgfan authors
# Runs every test, as ctest does, then names each test that was skipped with
# the reason it gave (ctest's own summary lists them without one: a test
# that needs root, strace or a FUSE share says so here). Fails where a test
# failed.
#   cmake -DBUILD=<build folder> -P run-tests.cmake   (the check target)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD} --output-on-failure RESULT_VARIABLE failed)

set(log ${BUILD}/Testing/Temporary/LastTest.log)
if(EXISTS ${log})
  file(STRINGS ${log} lines)
  set(test "")
  set(reasonNext OFF)
  set(reasons "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9]+/[0-9]+ Testing: (.*)$")
      # A case of a table is named by its parameter, which its reason says too.
      string(REGEX REPLACE "  # GetParam\\(\\) = .*$" "" test "${CMAKE_MATCH_1}")
    elseif(reasonNext)
      # GoogleTest's line after "file:line: Skipped" is the reason given.
      list(APPEND reasons "  ${test}: ${line}")
      set(reasonNext OFF)
    elseif(line MATCHES ": Skipped$")
      set(reasonNext ON)
    elseif(line MATCHES "^skipped: (.*)$")
      # A script's own words, before it exits 77.
      list(APPEND reasons "  ${test}: ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(LENGTH reasons skipped)
  if(skipped GREATER 0)
    message("The ${skipped} tests skipped, and why:")
    foreach(reason IN LISTS reasons)
      message("${reason}")
    endforeach()
  endif()
endif()
if(NOT failed EQUAL 0)
  message(FATAL_ERROR "Some tests failed (ctest: ${failed}).")
endif()
