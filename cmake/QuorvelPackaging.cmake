# SPDX-License-Identifier: LGPL-2.1-or-later

# Debian packages of the build, one per install component, made by CPack:
#   cmake --build build --target package      (or: cd build && cpack -G DEB)
# gives libquorvel6 (the shared library, named after its SONAME as Debian
# names libraries), libquorvel-dev (headers, CMake package, pkg-config file),
# quorvel (the tool and its man page) and python3-quorvel (the module, when
# it is built), with Debian's package names in their dependencies: what the
# binaries link is found by dpkg-shlibdeps, the rest is named here. The
# packages install under /usr (the Python module into lib/python3/dist-
# packages, chosen when installing); the library goes to the build's
# CMAKE_INSTALL_LIBDIR, lib/<multiarch> when the build was configured with
# -DCMAKE_INSTALL_PREFIX=/usr, lib otherwise (both on the loader's path).
#
# An optional library is one component more: its install rules name the
# component (COMPONENT crypto, and COMPONENT cryptodev for its headers and
# CMake files), and one call below, under if(TARGET ...), describes its
# package, for instance:
#   if(TARGET QuorvelCrypto)
#     quorvel_deb_package(crypto NAME libquorvelcrypto6 SECTION libs SHARED_LIBRARY QuorvelCrypto
#       SUMMARY "MIME message library, signed and encrypted parts (GpgME)"
#       DESCRIPTION "...")
#     quorvel_deb_package(cryptodev NAME libquorvelcrypto-dev SECTION libdevel
#       DEPENDS "libquorvelcrypto6 (= ${QUORVEL_DEB_VERSION}), libquorvel-dev (= ${QUORVEL_DEB_VERSION}), libgpgme-dev"
#       SUMMARY "..." DESCRIPTION "...")
#   endif()
# A Python module of its own is packaged the same way, in the python
# component or in one of its own with DEPENDS "python3-quorvel (= ...)".
# tests/packaging/deb.sh checks that every file a full install writes is in
# one of the packages.

set(QUORVEL_PACKAGE_MAINTAINER "Quorvel developers <quorvel@users.noreply.example.org>"
  CACHE STRING "Maintainer field of the Debian packages")
set(QUORVEL_DEB_RELEASE 1 CACHE STRING "Debian revision of the packages")
set(QUORVEL_DEB_VERSION "${PROJECT_VERSION}-${QUORVEL_DEB_RELEASE}")

set(QUORVEL_DEB_COMPONENTS "")

# quorvel_deb_package(COMPONENT NAME pkg SECTION s SUMMARY line DESCRIPTION text
#                     [DEPENDS deps] [RECOMMENDS deps] [SUGGESTS deps] [SHARED_LIBRARY target]
#                     [PYTHON_MODULE])
# Makes the install component COMPONENT the Debian package pkg. DEPENDS names
# what dpkg-shlibdeps cannot find (packages of headers, of the interpreter,
# of the other packages here); SHARED_LIBRARY names the library target of a
# runtime library package; PYTHON_MODULE marks a package of Python modules.
# The texts hold no semicolon (CMake would cut the argument there).
macro(quorvel_deb_package component)
  cmake_parse_arguments(_qdp "PYTHON_MODULE" "NAME;SECTION;SUMMARY;DESCRIPTION;DEPENDS;RECOMMENDS;SUGGESTS;SHARED_LIBRARY" "" ${ARGN})
  string(TOUPPER "${component}" _qdp_upper)
  string(REPLACE "-" "_" _qdp_upper "${_qdp_upper}")
  list(APPEND QUORVEL_DEB_COMPONENTS ${component})
  set(CPACK_DEBIAN_${_qdp_upper}_PACKAGE_NAME "${_qdp_NAME}")
  set(CPACK_DEBIAN_${_qdp_upper}_PACKAGE_SECTION "${_qdp_SECTION}")
  set(CPACK_DEBIAN_${_qdp_upper}_DESCRIPTION "${_qdp_SUMMARY}\n${_qdp_DESCRIPTION}")
  set(CPACK_DEBIAN_${_qdp_upper}_PACKAGE_DEPENDS "${_qdp_DEPENDS}")
  set(CPACK_DEBIAN_${_qdp_upper}_PACKAGE_RECOMMENDS "${_qdp_RECOMMENDS}")
  set(CPACK_DEBIAN_${_qdp_upper}_PACKAGE_SUGGESTS "${_qdp_SUGGESTS}")
  set(CPACK_DEBIAN_${_qdp_upper}_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_${_qdp_upper}_PACKAGE_CONTROL_EXTRA "")
  set(_qdp_control ${PROJECT_BINARY_DIR}/deb-control/${_qdp_NAME})
  if(_qdp_SHARED_LIBRARY)
    # The shlibs file tells dpkg-shlibdeps of programs built against the
    # library which package to depend on; the trigger runs ldconfig.
    get_target_property(_qdp_output ${_qdp_SHARED_LIBRARY} OUTPUT_NAME)
    if(NOT _qdp_output)
      set(_qdp_output ${_qdp_SHARED_LIBRARY})
    endif()
    get_target_property(_qdp_soversion ${_qdp_SHARED_LIBRARY} SOVERSION)
    file(CONFIGURE OUTPUT ${_qdp_control}/shlibs
      CONTENT "lib${_qdp_output} ${_qdp_soversion} ${_qdp_NAME} (>= ${PROJECT_VERSION})\n")
    # (CPack's own postinst and postrm call ldconfig as well: lintian warns
    # of that, and would call it an error without the trigger.)
    file(CONFIGURE OUTPUT ${_qdp_control}/triggers CONTENT "activate-noawait ldconfig\n")
    list(APPEND CPACK_DEBIAN_${_qdp_upper}_PACKAGE_CONTROL_EXTRA ${_qdp_control}/shlibs ${_qdp_control}/triggers)
  endif()
  if(_qdp_PYTHON_MODULE)
    # Python writes __pycache__ beside the files: compiled on installing,
    # removed before the files are, as Debian's own Python packages do.
    file(CONFIGURE OUTPUT ${_qdp_control}/postinst CONTENT "#!/bin/sh
set -e
if command -v py3compile >/dev/null 2>&1; then
\tpy3compile -p ${_qdp_NAME}
fi
")
    file(CONFIGURE OUTPUT ${_qdp_control}/prerm CONTENT "#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
\tpy3clean -p ${_qdp_NAME}
fi
")
    list(APPEND CPACK_DEBIAN_${_qdp_upper}_PACKAGE_CONTROL_EXTRA ${_qdp_control}/postinst ${_qdp_control}/prerm)
  endif()
  # Scripts executable, the other control files not.
  set(CPACK_DEBIAN_${_qdp_upper}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endmacro()

quorvel_deb_package(runtime NAME libquorvel${PROJECT_VERSION_MAJOR} SECTION libs SHARED_LIBRARY Quorvel
  SUMMARY "MIME message library on Qt 6 Core"
  DESCRIPTION "Quorvel turns the raw bytes of Internet messages (RFC 2822 mail, RFC 1036
news, MIME bodies) into a tree of typed objects, lets programs read and edit
that tree, decodes bodies and text, and writes the message back out as bytes
that can be sent.

This package holds the shared library.")

quorvel_deb_package(dev NAME libquorvel-dev SECTION libdevel
  DEPENDS "libquorvel${PROJECT_VERSION_MAJOR} (= ${QUORVEL_DEB_VERSION}), qt6-base-dev (>= 6.4)"
  SUMMARY "MIME message library on Qt 6 Core (development files)"
  DESCRIPTION "Quorvel turns the raw bytes of Internet messages into a tree of typed
objects, lets programs read and edit that tree, and writes the message back
out as bytes that can be sent.

This package holds the headers, the CMake package (find_package(Quorvel))
and the pkg-config file (quorvel).")

if(TARGET quorvel)
  quorvel_deb_package(tool NAME quorvel SECTION mail
    SUMMARY "look into MIME messages, mboxes and maildirs"
    DESCRIPTION "The quorvel tool shows the MIME tree of messages, their headers decoded,
their main text, their whole structure as JSON, saves their attachments
with safe file names and checks that they are written back byte for byte.
It reads message files, mbox files and maildir folders, on all cores.")
endif()

if(TARGET QuorvelCrypto)
  # dpkg-shlibdeps finds libQuorvel.so.6, which libQuorvelCrypto links, in
  # the build; the package of it is named in DEPENDS.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  quorvel_deb_package(crypto NAME libquorvelcrypto${PROJECT_VERSION_MAJOR} SECTION libs SHARED_LIBRARY QuorvelCrypto
    DEPENDS "libquorvel${PROJECT_VERSION_MAJOR} (= ${QUORVEL_DEB_VERSION})"
    RECOMMENDS "gnupg, gpgsm"
    SUMMARY "MIME message library, signed and encrypted parts (GpgME)"
    DESCRIPTION "libQuorvelCrypto verifies, decrypts, signs and encrypts PGP/MIME, S/MIME
and inline OpenPGP parts of Quorvel's message trees through GnuPG's GpgME,
with the keys of the user's GnuPG home, offline by default.

This package holds the shared library.")
  quorvel_deb_package(cryptodev NAME libquorvelcrypto-dev SECTION libdevel
    DEPENDS "libquorvelcrypto${PROJECT_VERSION_MAJOR} (= ${QUORVEL_DEB_VERSION}), libquorvel-dev (= ${QUORVEL_DEB_VERSION}), libgpgme-dev"
    SUMMARY "MIME message library, signed and encrypted parts (development files)"
    DESCRIPTION "libQuorvelCrypto verifies, decrypts, signs and encrypts PGP/MIME, S/MIME
and inline OpenPGP parts of Quorvel's message trees through GnuPG's GpgME.

This package holds its headers, its CMake targets (Quorvel::Crypto) and the
pkg-config file (quorvelcrypto).")
endif()

if(TARGET _quorvel)
  math(EXPR QUORVEL_PYTHON_NEXT_MINOR "${Python3_VERSION_MINOR} + 1")
  quorvel_deb_package(python NAME python3-quorvel SECTION python PYTHON_MODULE
    DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${QUORVEL_PYTHON_NEXT_MINOR})"
    SUGGESTS "python3-dask, python3-distributed"
    SUMMARY "MIME message parsing for Python 3 with the Quorvel library"
    DESCRIPTION "The quorvel module parses messages, mbox files and maildir folders in C++
with the GIL released, so that threads parse at once, and gives their
headers, parts, decoded bodies and JSON form. quorvel.dask spreads large
archives over a Dask cluster. The module carries the library in itself.")
endif()

if(TARGET QuorvelCharsetDetection)
  # It links libQuorvel, which is in another of these packages: dpkg-shlibdeps
  # finds it in the build, and the dependency on its package is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  quorvel_deb_package(charsetdetect NAME libquorvelcharsetdetection${PROJECT_VERSION_MAJOR} SECTION libs
    SHARED_LIBRARY QuorvelCharsetDetection
    DEPENDS "libquorvel${PROJECT_VERSION_MAJOR} (= ${QUORVEL_DEB_VERSION})"
    SUMMARY "MIME message library, charset detection for unlabelled text"
    DESCRIPTION "An optional part of Quorvel that guesses the charset of 8-bit text which
names none (with uchardet, or ICU's detector), for Quorvel's parse options.")
  quorvel_deb_package(charsetdetectdev NAME libquorvelcharsetdetection-dev SECTION libdevel
    DEPENDS "libquorvelcharsetdetection${PROJECT_VERSION_MAJOR} (= ${QUORVEL_DEB_VERSION}), libquorvel-dev (= ${QUORVEL_DEB_VERSION})"
    SUMMARY "MIME message library, charset detection (development files)"
    DESCRIPTION "The header and the link of Quorvel's optional charset detection library.")
endif()

if(TARGET QuorvelDkim)
  quorvel_deb_package(dkim NAME libquorveldkim${PROJECT_VERSION_MAJOR} SECTION libs
    SHARED_LIBRARY QuorvelDkim
    SUMMARY "MIME message library, DKIM and ARC (OpenSSL)"
    DESCRIPTION "An optional part of Quorvel that checks and adds DKIM-Signature fields on
the bytes of a message as received, checks ARC chains and reads and writes
Authentication-Results, with OpenSSL and the C library's resolver.")
  quorvel_deb_package(dkimdev NAME libquorveldkim-dev SECTION libdevel
    DEPENDS "libquorveldkim${PROJECT_VERSION_MAJOR} (= ${QUORVEL_DEB_VERSION}), qt6-base-dev (>= 6.4)"
    SUMMARY "MIME message library, DKIM and ARC (development files)"
    DESCRIPTION "The headers, the CMake package (find_package(QuorvelDkim)) and the
pkg-config file (quorvel-dkim) of Quorvel's optional DKIM library.")
endif()

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel developers")
set(CPACK_PACKAGE_CONTACT "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${QUORVEL_DEB_COMPONENTS})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# CMAKE_INSTALL_PREFIX is /usr while CPack installs (into a staging folder by
# DESTDIR), so that install-time choices such as the Python folder see it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVEL_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Debian's documents in every package (copyright, changelogs) and compressed
# man pages, added in the staging folder.
set(CPACK_QUORVEL_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_QUORVEL_FIRST_YEAR 2026)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/QuorvelDebStage.cmake)
set(CPACK_SOURCE_GENERATOR TGZ)
# A source package (cpack --config CPackSourceConfig.cmake) leaves out git's
# data and the build folders.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" _qdp_source "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git(/|$)" "^${_qdp_source}/build[^/]*/" "^${_qdp_source}/python/build/"
  "\\\\.egg-info/")
include(CPack)
