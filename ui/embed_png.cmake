# Turns the icon PNGs into a C++ header of byte arrays, so the executable
# carries its own icon on every platform.
# Inputs: OUTPUT (header path), FOLDER (holding korvex-obconfig-SIZE.png),
# SIZES (comma-separated).
string(REPLACE "," ";" size_list "${SIZES}")
set(INPUTS)
foreach(size IN LISTS size_list)
  list(APPEND INPUTS "${FOLDER}/korvex-obconfig-${size}.png")
endforeach()
set(text "// Generated from ui/resources at build time. Do not edit.\n#pragma once\n#include <cstddef>\nnamespace korvex::ui::icon_data {\n")
set(table "struct Png { int size; const unsigned char* data; std::size_t length; };\ninline constexpr Png kPngs[] = {\n")
foreach(file IN LISTS INPUTS)
  get_filename_component(name "${file}" NAME_WE)
  string(REGEX REPLACE ".*-([0-9]+)$" "\\1" size "${name}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR length "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "inline constexpr unsigned char kPng${size}[] = {${bytes}};\n")
  string(APPEND table "    {${size}, kPng${size}, ${length}},\n")
endforeach()
string(APPEND table "};\n")
string(APPEND text "${table}}  // namespace korvex::ui::icon_data\n")
file(WRITE "${OUTPUT}" "${text}")
