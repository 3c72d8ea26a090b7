# Prints the build version (cmake/build_version.cmake) for builds that are
# not CMake's own (setup.py): cmake -DPROJECT_SOURCE_DIR=... -P print_version.cmake
file(READ ${PROJECT_SOURCE_DIR}/CMakeLists.txt top)
string(REGEX MATCH "project\\([A-Za-z]+ VERSION ([0-9.]+)" found "${top}")
set(PROJECT_VERSION ${CMAKE_MATCH_1})
include(${CMAKE_CURRENT_LIST_DIR}/build_version.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${KORVEX_BUILD_VERSION})
