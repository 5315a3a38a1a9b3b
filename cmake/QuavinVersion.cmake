# The version, from one place, the project version:
#   quavin_version       (interface) quavinversion.h: quavin::kVersion, written
#                        at configure time; the state and the window use it.
#   quavin_version_text  (static) quavin::versionText(), the release number and
#                        `git describe --always --dirty` in a checkout. Its source
#                        is rewritten at build time (writeversion.cmake) so that it
#                        names the commit actually built; only the two programs
#                        link it, so a new commit relinks them and nothing else.
set(QUAVIN_VERSION_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quavinversion.h.in
               ${QUAVIN_VERSION_DIR}/quavinversion.h @ONLY)
add_library(quavin_version INTERFACE)
target_include_directories(quavin_version INTERFACE ${QUAVIN_VERSION_DIR})

set(QUAVIN_VERSION_TEXT_ARGS
  -DQUAVIN_VERSION=${PROJECT_VERSION}
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/quavinversiontext.cpp.in
  -DOUTPUT=${QUAVIN_VERSION_DIR}/quavinversiontext.cpp)
# Written once now too, so that a fresh build folder has it from the start.
execute_process(COMMAND ${CMAKE_COMMAND} ${QUAVIN_VERSION_TEXT_ARGS}
                        -P ${CMAKE_CURRENT_LIST_DIR}/writeversion.cmake
                COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(quavin_version_describe
  COMMAND ${CMAKE_COMMAND} ${QUAVIN_VERSION_TEXT_ARGS}
          -P ${CMAKE_CURRENT_LIST_DIR}/writeversion.cmake
  BYPRODUCTS ${QUAVIN_VERSION_DIR}/quavinversiontext.cpp
  VERBATIM)
add_library(quavin_version_text STATIC ${QUAVIN_VERSION_DIR}/quavinversiontext.cpp)
target_link_libraries(quavin_version_text PUBLIC quavin_version)
add_dependencies(quavin_version_text quavin_version_describe)
