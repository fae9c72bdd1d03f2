# SPDX-License-Identifier: BSD-3-Clause
# l3pack_library.cmake - the l3pack library beside libl3split: libl3pack.a
# (with the record model inside; links libl3split.a), libl3pack.so.1
# (self-contained, exporting l3pack_* only), the header, the CMake
# package's targets l3split::l3pack and l3split::l3pack_static, and the
# Python module (l3pack.pc and l3pack(3): cmake/install.cmake).
set(L3PACK_ZSTD_XXHASH $<BUILD_INTERFACE:PkgConfig::L3PACK_DEPS> $<INSTALL_INTERFACE:zstd> $<INSTALL_INTERFACE:xxhash>
  ${CMAKE_DL_LIBS})

# (The cover-art objects, l3image, go in both; they load libjxl when first
# needed, so neither links it.)
add_library(l3pack_static STATIC $<TARGET_OBJECTS:l3pack_archive> $<TARGET_OBJECTS:l3pack_engine> $<TARGET_OBJECTS:l3model>
  $<TARGET_OBJECTS:l3image>)
target_include_directories(l3pack_static PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(l3pack_static PUBLIC l3core ${L3PACK_ZSTD_XXHASH}
  $<BUILD_INTERFACE:Threads::Threads> $<INSTALL_INTERFACE:pthread>)
set_target_properties(l3pack_static PROPERTIES OUTPUT_NAME l3pack EXPORT_NAME l3pack_static)

add_library(l3pack_shared SHARED $<TARGET_OBJECTS:l3pack_archive> $<TARGET_OBJECTS:l3pack_engine> $<TARGET_OBJECTS:l3model>
  $<TARGET_OBJECTS:l3image>)
target_include_directories(l3pack_shared PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(l3pack_shared PRIVATE $<BUILD_INTERFACE:l3core> PkgConfig::L3PACK_DEPS Threads::Threads
  ${CMAKE_DL_LIBS})
target_link_options(l3pack_shared PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/l3pack.map)
set_target_properties(l3pack_shared PROPERTIES OUTPUT_NAME l3pack EXPORT_NAME l3pack
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/l3pack.map)

install(TARGETS l3pack_static l3pack_shared EXPORT l3splitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/l3pack.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The Python module. A prefix install puts it where the Python that
# configures the build finds modules under that prefix: its purelib path
# made relative to its prefix (e.g. lib/python3.11/site-packages), or, for
# Debian's python3, whose purelib lies in /usr/local, relative to that
# (lib/python3.11/dist-packages). The Debian package puts it where Debian's
# python3 finds packaged modules, lib/python3/dist-packages under /usr. The
# module finds the shared library through the relative path written beside
# it.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND NOT L3PACK_PYTHON_DIR)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c
    "import sys, sysconfig, os; p = sysconfig.get_path('purelib'); b = os.path.join(sys.prefix, 'local') if getattr(sysconfig, 'get_default_scheme', str)() == 'posix_local' else sys.prefix; print(os.path.relpath(p, b) if p.startswith(b + os.sep) else 'lib/python3/dist-packages')"
    OUTPUT_VARIABLE L3PACK_PYTHON_GUESS OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT L3PACK_PYTHON_GUESS)
  set(L3PACK_PYTHON_GUESS lib/python3/dist-packages)
endif()
set(L3PACK_PYTHON_DIR ${L3PACK_PYTHON_GUESS} CACHE STRING "Folder under the prefix for the l3pack Python module")
set(L3PACK_BATCH_FILES)
foreach(f batch batch_manifest batch_plan batch_walk batch_worker)
  list(APPEND L3PACK_BATCH_FILES ${CMAKE_SOURCE_DIR}/python/l3pack/${f}.py)
endforeach()
set(L3PACK_DEBIAN_PYTHON_DIR lib/python3/dist-packages)
foreach(layout prefix debian)
  set(dir ${L3PACK_PYTHON_DIR})
  set(exclude "")
  if(layout STREQUAL debian)
    set(dir ${L3PACK_DEBIAN_PYTHON_DIR})
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  file(RELATIVE_PATH L3PACK_LIBDIR_FROM_MODULE /prefix/${dir}/l3pack /prefix/${CMAKE_INSTALL_LIBDIR})
  file(WRITE ${CMAKE_BINARY_DIR}/python-${layout}/_install_paths.py
    "# Written by cmake: where the shared library lies, from this folder.\nLIBDIR_FROM_MODULE = \"${L3PACK_LIBDIR_FROM_MODULE}\"\n")
  install(FILES ${CMAKE_SOURCE_DIR}/python/l3pack/__init__.py ${CMAKE_BINARY_DIR}/python-${layout}/_install_paths.py
    DESTINATION ${dir}/l3pack COMPONENT ${layout} ${exclude})
  # l3pack.batch, the Dask batch runs, beside the module.
  install(FILES ${L3PACK_BATCH_FILES} DESTINATION ${dir}/l3pack COMPONENT ${layout} ${exclude})
endforeach()
