# Prepares the Wine prefix before any test runs a Windows program: creating
# it prints to standard error, which must stay out of the transcripts. Wine's
# background services start here and inherit this step's output, so it goes
# to a log file: a pipe they held open would keep CTest waiting for them.
#   -DWINE=<wine command> -DLOG=<file>
#
# The Wine server is started first and kept for a while after its last
# client: otherwise it exits between tests, and the next test's program
# starts it and its services again, and anything a service prints then (one
# crashed once at start-up under load) lands in that test's standard error.
get_filename_component(wine_dir "${WINE}" DIRECTORY)
find_program(WINESERVER NAMES wineserver HINTS "${wine_dir}" /usr/lib/wine)
if(WINESERVER)
  # Detaches at once; the delay outlasts any pause between tests.
  execute_process(COMMAND "${WINESERVER}" --persistent=120
    INPUT_FILE /dev/null OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}")
endif()
execute_process(COMMAND ${WINE} wineboot --init
  INPUT_FILE /dev/null OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ "${LOG}" output)
  message(FATAL_ERROR "wineboot failed (${status}):\n${output}")
endif()
