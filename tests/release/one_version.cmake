# SPDX-License-Identifier: BSD-3-Clause
# one_version.cmake - every place that states the release's version says
# CMake's project(VERSION), and the man pages' footers its month: the
# generated header, `l3pack -V`, the manual pages and pkg-config files of
# the build tree (both layouts), the Python module's pyproject.toml, and the
# Python module as loaded over the built shared library.
#   cmake -DVERSION=.. -DDATE=.. -DSOURCE_DIR=.. -DBUILD_DIR=.. -DL3PACK=..
#         [-DPYTHON=.. -DL3PACK_LIBRARY=..] -P one_version.cmake
set(failures "")
macro(expect what got)
  if(NOT "${got}" STREQUAL "${VERSION}")
    string(APPEND failures "  ${what} says '${got}', not '${VERSION}'\n")
  endif()
endmacro()

file(STRINGS ${BUILD_DIR}/include/l3split_version.h line REGEX "^#define L3_VERSION_STRING ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" got "${line}")
expect("l3split_version.h" "${got}")

execute_process(COMMAND ${L3PACK} -V OUTPUT_VARIABLE out RESULT_VARIABLE rc)
string(REGEX MATCH "^l3pack ([^\n]*)\n" line "${out}")
expect("l3pack -V (exit ${rc})" "${CMAKE_MATCH_1}")

foreach(page l3split.1 l3split.3 l3pack.1 l3pack.3)
  file(READ ${BUILD_DIR}/man/${page} text)
  string(REGEX MATCH "\n\\.TH [A-Z0-9]+ [0-9] \"([^\"]*)\" \"([a-z0-9]+) ([^\"]*)\"" th "${text}")
  expect("man/${page} .TH" "${CMAKE_MATCH_3}")
  if(NOT CMAKE_MATCH_1 STREQUAL DATE)
    string(APPEND failures "  man/${page} .TH dates itself '${CMAKE_MATCH_1}', not '${DATE}'\n")
  endif()
  if(text MATCHES "@[A-Z0-9_]+@")
    string(APPEND failures "  man/${page} keeps ${CMAKE_MATCH_0}\n")
  endif()
endforeach()

foreach(layout prefix debian)
  foreach(pc l3split l3pack)
    file(STRINGS ${BUILD_DIR}/pkgconfig-${layout}/${pc}.pc line REGEX "^Version: ")
    string(REPLACE "Version: " "" got "${line}")
    expect("pkgconfig-${layout}/${pc}.pc" "${got}")
  endforeach()
endforeach()

file(STRINGS ${SOURCE_DIR}/python/pyproject.toml line REGEX "^version = ")
string(REGEX REPLACE "^version = \"(.*)\"$" "\\1" got "${line}")
expect("python/pyproject.toml" "${got}")

if(PYTHON)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env L3PACK_LIBRARY=${L3PACK_LIBRARY} PYTHONPATH=${SOURCE_DIR}/python
    ${PYTHON} -c "import l3pack; print(l3pack.__version__)"
    OUTPUT_VARIABLE got OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  expect("the Python module's __version__ (exit ${rc})" "${got}")
endif()

if(failures)
  message(FATAL_ERROR "The release's version is ${VERSION} (CMake's project version), but:\n${failures}")
endif()
message(STATUS "one version, ${VERSION}, everywhere it is stated")
