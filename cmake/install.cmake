# install.cmake - what `cmake --install` puts in place: the tool, both
# libraries, the public header, pkg-config and CMake package files, and the
# manual pages.
include(CMakePackageConfigHelpers)

install(TARGETS l3split RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS l3shared l3core EXPORT l3splitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/l3split.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The static library is C++ inside: a C program that links it needs the
# C++ runtime and threads (pkg-config --static, or the imported target).
target_link_libraries(l3core INTERFACE $<INSTALL_INTERFACE:stdc++> $<INSTALL_INTERFACE:m>
  $<INSTALL_INTERFACE:pthread>)

# The pkg-config file finds the prefix from its own place, so that
# `cmake --install --prefix P` can put the tree anywhere.
file(RELATIVE_PATH L3_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" L3_PC_TO_PREFIX "${L3_PC_TO_PREFIX}")
configure_file(cmake/l3split.pc.in ${CMAKE_CURRENT_BINARY_DIR}/l3split.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/l3split.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(L3_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/l3split)
install(EXPORT l3splitTargets NAMESPACE l3split:: DESTINATION ${L3_CMAKE_DIR})
configure_package_config_file(cmake/l3splitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/l3splitConfig.cmake INSTALL_DESTINATION ${L3_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/l3splitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/l3splitConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/l3splitConfigVersion.cmake DESTINATION ${L3_CMAKE_DIR})

install(FILES man/l3split.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/l3split.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
