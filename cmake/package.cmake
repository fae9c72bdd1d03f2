# SPDX-License-Identifier: BSD-3-Clause
# package.cmake - the Debian package: `cpack -G DEB` in the build folder
# makes l3split_<version>_<arch>.deb with everything `cmake --install` puts
# in place (both programs, both libraries, headers, pkg-config and CMake
# files, man pages) under /usr, the Python module where Debian's python3
# finds it, and the licence as the Debian copyright file. Dependencies come
# from dpkg-shlibdeps (dpkg-dev) on the programs and shared libraries, plus
# python3; the shared libraries get a shlibs file and the ldconfig trigger.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME l3split)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The l3split and l3pack developers")
set(CPACK_PACKAGE_CONTACT "The l3split and l3pack developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless MP3 compressor (l3pack) and Layer III stream splitter (l3split)")
set(CPACK_PACKAGE_DESCRIPTION "l3pack makes MP3 files smaller and gives back every byte. l3split\n\
takes MPEG audio Layer III streams apart into a frame stream and a literal\n\
stream and puts them back together. Both come as programs and as C\n\
libraries (shared and static, with headers, pkg-config and CMake files),\n\
and l3pack also as a Python module.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# One package of the rules without a component and of component `debian`
# (cmake/install.cmake); component `prefix` is a prefix install's alone.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libjxl (cover art) is loaded when first needed, so dpkg-shlibdeps does not
# see it: named here, as Debian names a library's package after its soname
# (libjxl.so.0.7 is in libjxl0.7, with libjxl_threads).
string(REGEX REPLACE "^lib(.*)\\.so\\.(.*)$" "lib\\1\\2" L3_JXL_PACKAGE "${L3_JXL_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, ${L3_JXL_PACKAGE}")
# Building against the static library, and pkg-config's view of l3pack.pc
# (Requires.private), need zstd's and xxhash's development files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libzstd-dev, libxxhash-dev, pkg-config")
# python3 -m l3pack.batch (batches of files on a Dask cluster) needs Dask
# distributed and the xxhash module; the rest of the package does not.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-distributed, python3-xxhash")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/triggers
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/prerm)

# The Debian copyright file (machine-readable format 1.0), from LICENSE.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE l3_license_lines)
set(l3_license_text "")
foreach(line IN LISTS l3_license_lines)
  if(line STREQUAL "")
    string(APPEND l3_license_text " .\n")
  else()
    string(APPEND l3_license_text " ${line}\n")
  endif()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: l3split\n\n"
  "Files: *\n"
  "Copyright: 2027 The l3split and l3pack developers\n"
  "License: BSD-3-Clause\n"
  "${l3_license_text}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME} COMPONENT debian EXCLUDE_FROM_ALL)

include(CPack)
