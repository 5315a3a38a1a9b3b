# quavin_version: an interface library whose include folder holds the generated
# quavinversion.h (quavin::kVersion, quavin::kVersionText). Link it to use the
# version; the header is refreshed at every build, see writeversion.cmake.
set(QUAVIN_VERSION_DIR "${PROJECT_BINARY_DIR}/generated")
set(QUAVIN_VERSION_ARGS
  -DQUAVIN_VERSION=${PROJECT_VERSION}
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/quavinversion.h.in
  -DOUTPUT=${QUAVIN_VERSION_DIR}/quavinversion.h)

# Written once now, so that a fresh build folder compiles at once.
file(MAKE_DIRECTORY "${QUAVIN_VERSION_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} ${QUAVIN_VERSION_ARGS}
                        -P ${CMAKE_CURRENT_LIST_DIR}/writeversion.cmake
                COMMAND_ERROR_IS_FATAL ANY)

add_custom_target(quavin_version_header
  COMMAND ${CMAKE_COMMAND} ${QUAVIN_VERSION_ARGS} -P ${CMAKE_CURRENT_LIST_DIR}/writeversion.cmake
  BYPRODUCTS ${QUAVIN_VERSION_DIR}/quavinversion.h
  VERBATIM)

add_library(quavin_version INTERFACE)
target_include_directories(quavin_version INTERFACE ${QUAVIN_VERSION_DIR})
add_dependencies(quavin_version quavin_version_header)
