# Prepares the Wine prefix before any test runs a Windows program: creating
# it prints to standard error, which must stay out of the transcripts. Wine's
# background services start here and inherit this step's output, so it goes
# to a log file: a pipe they held open would keep CTest waiting for them.
#   -DWINE=<wine command> -DLOG=<file>
execute_process(COMMAND ${WINE} wineboot --init
  INPUT_FILE /dev/null OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ "${LOG}" output)
  message(FATAL_ERROR "wineboot failed (${status}):\n${output}")
endif()
