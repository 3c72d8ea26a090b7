# Windows resources of an exe: the version resource and the manifest (UTF-8
# code page, per-monitor DPI awareness, common controls 6), and the icon
# when one is given.
function(korvex_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ICON" "")
  set(KORVEX_EXE ${target})
  set(KORVEX_DESCRIPTION "${description}")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/windows-resources)
  set(KORVEX_MANIFEST ${folder}/${target}.manifest)
  set(KORVEX_ICON_LINE "")
  if(arg_ICON)
    set(KORVEX_ICON_LINE "1 ICON \"${arg_ICON}\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/app.manifest.in ${KORVEX_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${folder}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
endfunction()
