# SPDX-License-Identifier: LGPL-2.1-or-later

# Run by CPack after it installed each component into its staging folder and
# before it makes the packages: adds what Debian wants in every package (the
# copyright file and the changelogs in /usr/share/doc/<package>) and
# compresses the man pages.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(QUORVEL_GZIP gzip REQUIRED)

# Debian's changelog of the packages: one entry, for this version. The date
# is SOURCE_DATE_EPOCH's when it is set, so that packages can be made again
# byte for byte.
string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP _year "%Y" UTC)
set(_changelog "quorvel (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Packages of Quorvel ${CPACK_PACKAGE_VERSION}, made by its build (cpack -G DEB).

 -- ${CPACK_PACKAGE_CONTACT}  ${_date}
")

# The notice that opens LICENSE; the licence's text is Debian's own copy.
file(READ "${CPACK_QUORVEL_SOURCE_DIR}/LICENSE" _license)
string(FIND "${_license}" "\n\n" _end)
string(SUBSTRING "${_license}" 0 ${_end} _license)
string(REPLACE "\n" "\n " _license "${_license}")
set(_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvel

Files: *
Copyright: ${CPACK_QUORVEL_FIRST_YEAR}-${_year} the Quorvel developers
License: LGPL-2.1+
 ${_license}
 .
 On Debian systems, the complete text of the GNU Lesser General Public
 License version 2.1 can be found in /usr/share/common-licenses/LGPL-2.1.
")

function(quorvel_gzip file)
  execute_process(COMMAND ${QUORVEL_GZIP} -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  string(REPLACE "-" "_" upper "${upper}")
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  if(NOT package OR NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staging folder ${root} for the package ${package} of the component ${component}")
  endif()

  file(GLOB_RECURSE pages "${root}/usr/share/man/*")
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
      quorvel_gzip("${page}")
    endif()
  endforeach()

  set(doc "${root}/usr/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(WRITE "${doc}/copyright" "${_copyright}")
  file(WRITE "${doc}/changelog.Debian" "${_changelog}")
  quorvel_gzip("${doc}/changelog.Debian")
  file(COPY_FILE "${CPACK_QUORVEL_SOURCE_DIR}/CHANGELOG.md" "${doc}/changelog")
  quorvel_gzip("${doc}/changelog")
  file(CHMOD_RECURSE "${root}/usr/share/doc" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
