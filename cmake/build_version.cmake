# The version that tells builds apart: the release's own (project VERSION)
# at a commit tagged vVERSION, or outside a git checkout; between releases
# VERSION+git.DATE.HASH (the commit's date, UTC, and its short hash), a
# version dpkg, npm (semver build metadata) and Python (a local version)
# all take and that dpkg orders by date. Sets KORVEX_BUILD_VERSION.
set(KORVEX_BUILD_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --exact-match --tags --match v${PROJECT_VERSION} HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE tagged OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} -c log.showSignature=false log -1 --date=format-local:%Y%m%d
                          --format=%cd.%h HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE found OUTPUT_VARIABLE commit
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT tagged EQUAL 0 AND found EQUAL 0 AND commit MATCHES "^[0-9]+\\.[0-9a-f]+$")
    set(KORVEX_BUILD_VERSION "${PROJECT_VERSION}+git.${commit}")
  endif()
  # A new commit or checkout configures again, so the version follows it.
  foreach(file HEAD refs/heads/main packed-refs)
    if(CMAKE_SCRIPT_MODE_FILE)
      break()
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/.git/${file})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/.git/${file})
    endif()
  endforeach()
endif()
