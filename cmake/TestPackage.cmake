# SPDX-License-Identifier: LGPL-2.1-or-later

# Installs the build into a fresh prefix and moves the installed tree
# elsewhere, then builds examples/ against it as outside projects do: with
# find_package (CMake), and with pkg-config and the compiler alone; and, when
# the Python module is built, imports it from the moved tree's module folder.
# Nothing of the installation may point back to where it was installed.
file(REMOVE_RECURSE ${WORK_DIR})
set(installed ${WORK_DIR}/installed)
set(prefix ${WORK_DIR}/moved)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed})
file(RENAME ${installed} ${prefix})

file(GLOB_RECURSE pcs ${prefix}/*/quorvel.pc)
if(NOT pcs)
  message(FATAL_ERROR "quorvel.pc was not installed")
endif()
list(GET pcs 0 pc)
get_filename_component(pcdir ${pc} DIRECTORY)
get_filename_component(libdir ${pcdir} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} "${libdir}:$ENV{LD_LIBRARY_PATH}")

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/compose-head)
if(NOT last_output MATCHES "Subject:.*=\\?UTF-8\\?B\\?")
  message(FATAL_ERROR "unexpected output of the example:\n${last_output}")
endif()
run(${WORK_DIR}/build/summary ${SOURCE_DIR}/examples/sample.eml)
if(NOT last_output MATCHES "Attachment: dom.png")
  message(FATAL_ERROR "unexpected output of the summary example:\n${last_output}")
endif()
run(${WORK_DIR}/build/compose)
if(NOT last_output MATCHES "multipart/related" OR NOT last_output MATCHES "filename\\*=UTF-8''%C3%9Cbersicht"
   OR NOT last_output MATCHES "\"schema\": 1")
  message(FATAL_ERROR "unexpected output of the compose example:\n${last_output}")
endif()

# pkg-config: the flags name the moved tree, and a program built with them
# alone runs.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  run(${PKG_CONFIG} --cflags --libs quorvel)
  string(STRIP "${last_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  string(FIND "${flags}" "-I${prefix}/" include_at)
  string(FIND "${flags}" "-L${prefix}/" lib_at)
  string(FIND "${flags}" "${installed}" old_at)
  if(include_at EQUAL -1 OR lib_at EQUAL -1 OR NOT old_at EQUAL -1)
    message(FATAL_ERROR "pkg-config flags do not name the moved prefix ${prefix}: ${flags}")
  endif()
  run(${CXX} -std=c++17 ${SOURCE_DIR}/examples/compose-head.cpp ${flags} -o ${WORK_DIR}/compose-head-pc)
  run(${WORK_DIR}/compose-head-pc)
  if(NOT last_output MATCHES "Subject:.*=\\?UTF-8\\?B\\?")
    message(FATAL_ERROR "unexpected output of the example built with pkg-config:\n${last_output}")
  endif()
endif()
# The DKIM library, when it was built: its package gives the example, which
# finds no signature in the sample (exit status 1, nothing printed).
file(GLOB dkim_libraries ${prefix}/lib*/libQuorvelDkim.so)
if(dkim_libraries)
  if(NOT EXISTS ${WORK_DIR}/build/dkim-check)
    message(FATAL_ERROR "the installed DKIM library did not give the dkim-check example")
  endif()
  file(WRITE ${WORK_DIR}/no-keys.txt "")
  execute_process(COMMAND ${WORK_DIR}/build/dkim-check ${SOURCE_DIR}/examples/sample.eml ${WORK_DIR}/no-keys.txt
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT out STREQUAL "")
    message(FATAL_ERROR "unexpected result of the dkim-check example: ${rc}\n${out}\n${err}")
  endif()
endif()

# The Python module lies where Debian's python3 looks under such a prefix.
if(PYTHON)
  execute_process(COMMAND ${PYTHON} -c "import sys; print('%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE pyversion OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{PYTHONPATH} "${prefix}/lib/python${pyversion}/dist-packages")
  run(${PYTHON} -I -c "import os, sys
sys.path.insert(0, os.environ['PYTHONPATH'])
import quorvel
assert quorvel.__file__.startswith(os.environ['PYTHONPATH']), quorvel.__file__
print(quorvel.__version__, quorvel.parse(b'Subject: moved\\n\\nbody\\n').subject)")
  if(NOT last_output STREQUAL "${VERSION} moved\n")
    message(FATAL_ERROR "unexpected output of the installed Python module:\n${last_output}")
  endif()
endif()
message(STATUS "The installed, then moved package builds and runs the examples.")
