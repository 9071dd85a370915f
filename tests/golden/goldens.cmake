# SPDX-License-Identifier: LGPL-2.1-or-later

# Compares the output of `quorvel json` and `quorvel tree` for every message
# tests/data/golden/NAME.eml with the checked-in NAME.json and NAME.tree, so
# that any change of the tool's output shows up as a diff. With -DUPDATE=ON it
# writes those files instead (tools/update-goldens.sh), for a change that is
# meant.
#
#   cmake -DQUORVEL=path/to/quorvel -DDIR=tests/data/golden [-DUPDATE=ON] -P goldens.cmake
cmake_minimum_required(VERSION 3.21)

if(NOT QUORVEL OR NOT DIR)
  message(FATAL_ERROR "usage: cmake -DQUORVEL=TOOL -DDIR=GOLDEN_DIR [-DUPDATE=ON] -P goldens.cmake")
endif()

file(GLOB messages RELATIVE ${DIR} ${DIR}/*.eml)
list(SORT messages)
if(NOT messages)
  message(FATAL_ERROR "no *.eml in ${DIR}")
endif()

set(failed "")
foreach(message ${messages})
  string(REGEX REPLACE "\\.eml$" "" name ${message})
  foreach(command json tree)
    # Run in the folder with the bare file name, so that the output (json
    # names its source) does not depend on where the tree is checked out.
    execute_process(COMMAND ${QUORVEL} ${command} ${message}
      WORKING_DIRECTORY ${DIR}
      OUTPUT_VARIABLE actual
      ERROR_VARIABLE errors
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(SEND_ERROR "quorvel ${command} ${message} failed (${status}): ${errors}")
      list(APPEND failed ${name}.${command})
      continue()
    endif()
    set(expected_file ${DIR}/${name}.${command})
    if(UPDATE)
      file(WRITE ${expected_file} "${actual}")
      continue()
    endif()
    if(NOT EXISTS ${expected_file})
      message(SEND_ERROR "${expected_file} is missing: run tools/update-goldens.sh")
      list(APPEND failed ${name}.${command})
      continue()
    endif()
    file(READ ${expected_file} expected)
    if(NOT actual STREQUAL expected)
      list(APPEND failed ${name}.${command})
      string(RANDOM LENGTH 8 token)
      set(actual_file ${CMAKE_CURRENT_BINARY_DIR}/golden-${name}.${command}-${token})
      file(WRITE ${actual_file} "${actual}")
      find_program(DIFF diff)
      if(DIFF)
        execute_process(COMMAND ${DIFF} -u ${expected_file} ${actual_file} OUTPUT_VARIABLE shown)
        message("${shown}")
      endif()
      file(REMOVE ${actual_file})
    endif()
  endforeach()
endforeach()

if(failed)
  message(FATAL_ERROR "output differs from the golden files: ${failed}\n"
    "If the change is meant, run tools/update-goldens.sh and commit the rewritten files.")
endif()
