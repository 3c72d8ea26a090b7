# find_package(KorvexOB): korvex-ob and korvex_option_bytes() for firmware
# builds. korvex-ob is a program of the build machine: it is looked for
# beside this file's installation, never in a cross toolchain's sysroot.
get_filename_component(_korvex_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
find_program(KORVEX_OB_EXECUTABLE korvex-ob PATHS "${_korvex_prefix}/bin" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
             DOC "korvex-ob, which makes the option bytes")
unset(_korvex_prefix)
if(NOT KORVEX_OB_EXECUTABLE)
  set(KorvexOB_FOUND FALSE)
  string(CONCAT KorvexOB_NOT_FOUND_MESSAGE "korvex-ob is not installed beside ${CMAKE_CURRENT_LIST_FILE}; set "
                "KORVEX_OB_EXECUTABLE to it")
  return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/KorvexOBFunctions.cmake")
