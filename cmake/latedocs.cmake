# SPDX-License-Identifier: LGPL-2.1-or-later

# The docs target of a build that CMake configured before Doxygen was
# installed: run with cmake -P. When Doxygen is there now, the build is
# configured again (which makes the real docs target) and the documentation
# made; else it says what to install. Variables: QUORVEL_BINARY_DIR.

find_program(QUORVEL_DOXYGEN doxygen)
if(NOT QUORVEL_DOXYGEN)
  message(FATAL_ERROR "Doxygen is not installed: apt-get install doxygen, then build the docs target again")
endif()
message(STATUS "Doxygen is installed now: configuring ${QUORVEL_BINARY_DIR} again")
execute_process(COMMAND ${CMAKE_COMMAND} ${QUORVEL_BINARY_DIR} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring ${QUORVEL_BINARY_DIR} again failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${QUORVEL_BINARY_DIR} --target docs RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "making the documentation failed")
endif()
