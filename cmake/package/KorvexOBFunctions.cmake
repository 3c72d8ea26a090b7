# korvex_option_bytes(): the production HEX of a firmware target, made when
# the build makes the firmware.
#
#   korvex_option_bytes(TARGET fw MODEL KVX-B20
#                       [PRESET line3.json] [SET NAME=VALUE...] [REPLACE]
#                       [POLICY line3-policy.json]
#                       OUTPUT fw-production.hex)
#
# After TARGET links, `korvex-ob merge` puts the option bytes (the model's
# defaults, or PRESET's, with each SET over them) into the firmware (an ELF
# or Intel HEX file) and writes OUTPUT, Intel HEX. With REPLACE the firmware
# already carries a block (a .korvex_option_bytes section) and it is
# replaced, starting from its own values unless PRESET is given. With POLICY
# the result is checked first: on a breach the build fails with the rule
# that failed and no OUTPUT is left, not even one an earlier build made.
# OUTPUT is made again when the firmware, PRESET, POLICY, the settings or
# korvex-ob change, and only then. Relative PRESET and POLICY are taken
# from the current source folder, a relative OUTPUT in the current build
# folder. The step is the target TARGET_option_bytes, built by default.
include_guard(GLOBAL)

function(korvex_option_bytes)
  cmake_parse_arguments(PARSE_ARGV 0 arg "REPLACE" "TARGET;MODEL;PRESET;POLICY;OUTPUT" "SET")
  set(usage "korvex_option_bytes(TARGET fw MODEL KVX-B20 [PRESET p.json] [SET NAME=VALUE...] [REPLACE] "
            "[POLICY policy.json] OUTPUT fw-production.hex)")
  string(JOIN "" usage ${usage})
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvex_option_bytes: '${arg_UNPARSED_ARGUMENTS}' is none of its arguments: ${usage}")
  endif()
  foreach(required TARGET MODEL OUTPUT)
    if(NOT arg_${required})
      message(FATAL_ERROR "korvex_option_bytes: ${required} is missing: ${usage}")
    endif()
  endforeach()
  if(NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "korvex_option_bytes: '${arg_TARGET}' is no target; name the firmware's add_executable(), "
                        "after it")
  endif()
  if(NOT arg_OUTPUT MATCHES "\\.[hH][eE][xX]$")
    message(FATAL_ERROR "korvex_option_bytes: OUTPUT '${arg_OUTPUT}' must be a .hex file: the firmware and the "
                        "option bytes are written as Intel HEX")
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE OUTPUT_VARIABLE output)
  set(arguments merge "$<TARGET_FILE:${arg_TARGET}>" "${arg_MODEL}" -o "${output}")
  set(depends ${arg_TARGET} "${KORVEX_OB_EXECUTABLE}")
  if(arg_REPLACE)
    list(APPEND arguments --replace)
  endif()
  foreach(kind PRESET POLICY)
    if(NOT arg_${kind})
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH arg_${kind} BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE file)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "korvex_option_bytes: the ${kind} '${file}' does not exist")
    endif()
    list(APPEND depends "${file}")
    if(kind STREQUAL "PRESET")
      list(APPEND arguments --in "${file}")
    else()
      list(APPEND arguments --policy "${file}")
    endif()
  endforeach()
  foreach(setting IN LISTS arg_SET)
    list(APPEND arguments --set "${setting}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    # A failed step leaves no production file behind for a flash script.
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${output}"
    COMMAND "${KORVEX_OB_EXECUTABLE}" ${arguments}
    DEPENDS ${depends}
    COMMENT "Option bytes of ${arg_MODEL} into ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${arg_TARGET}_option_bytes ALL DEPENDS "${output}")
endfunction()
