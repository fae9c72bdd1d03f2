# SPDX-License-Identifier: BSD-3-Clause
# install.cmake - what `cmake --install` puts in place: the tools, both
# libraries, the public headers, pkg-config and CMake package files, and the
# manual pages. Rules without a component serve both a prefix install and
# the Debian package (cmake/package.cmake); component `prefix` is a prefix
# install's alone, component `debian` (never installed by `cmake --install`)
# the package's alone.
include(CMakePackageConfigHelpers)

install(TARGETS l3split RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS l3shared l3core EXPORT l3splitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/l3split.h ${CMAKE_CURRENT_BINARY_DIR}/include/l3split_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The static library is C++ inside: a C program that links it needs the
# C++ runtime and threads (pkg-config --static, or the imported target).
target_link_libraries(l3core INTERFACE $<INSTALL_INTERFACE:stdc++> $<INSTALL_INTERFACE:m>
  $<INSTALL_INTERFACE:pthread>)

# The pkg-config files find the prefix from their own place, so that
# `cmake --install --prefix P` can put the tree anywhere. A prefix's files
# also give the linker an RPATH of the prefix's lib folder, so that a
# program built with their flags finds the shared libraries there without
# LD_LIBRARY_PATH; the package's, under /usr where the loader looks anyway,
# give none.
file(RELATIVE_PATH L3_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" L3_PC_TO_PREFIX "${L3_PC_TO_PREFIX}")
foreach(layout prefix debian)
  set(L3_PC_RPATH "")
  set(exclude "")
  if(layout STREQUAL prefix)
    set(L3_PC_RPATH " -Wl,-rpath,\${libdir}")
  else()
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  foreach(pc l3split l3pack)
    configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig-${layout}/${pc}.pc @ONLY)
  endforeach()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig-${layout}/l3split.pc
    ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig-${layout}/l3pack.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${layout} ${exclude})
endforeach()

set(L3_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/l3split)
install(EXPORT l3splitTargets NAMESPACE l3split:: DESTINATION ${L3_CMAKE_DIR})
configure_package_config_file(cmake/l3splitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/l3splitConfig.cmake INSTALL_DESTINATION ${L3_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/l3splitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/l3splitConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/l3splitConfigVersion.cmake DESTINATION ${L3_CMAKE_DIR})

# The manual pages, with the release's version and month written into their
# footers.
foreach(page l3split.1 l3split.3 l3pack.1 l3pack.3)
  configure_file(man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The licence; the package carries it as its Debian copyright file instead.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT prefix)
