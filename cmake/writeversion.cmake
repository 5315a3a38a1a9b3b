# Writes quavinversiontext.cpp from its template; run at configure time and
# again at every build (cmake -P), so that the commit a program reports is the
# one it was built from. The file is rewritten only when its text changes, so
# an unchanged version recompiles nothing.
#   -DQUAVIN_VERSION=0.1.0 -DSOURCE_DIR=... -DTEMPLATE=... -DOUTPUT=...
set(QUAVIN_VERSION_TEXT "${QUAVIN_VERSION}")
find_program(QUAVIN_GIT git)
if(QUAVIN_GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${QUAVIN_GIT}" -C "${SOURCE_DIR}" describe --always --dirty
    OUTPUT_VARIABLE describe
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE status)
  if(status EQUAL 0 AND NOT describe STREQUAL "")
    set(QUAVIN_VERSION_TEXT "${QUAVIN_VERSION} (git ${describe})")
  endif()
endif()
configure_file("${TEMPLATE}" "${OUTPUT}.tmp" @ONLY)
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
