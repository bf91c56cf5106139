# Renders the manual page with every groff warning on and fails on any of
# them, so a markup slip does not ship.  -DGROFF=<groff> -DPAGE=<powell.1>
execute_process(COMMAND "${GROFF}" -man -ww -z "${PAGE}" ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE}:\n${warnings}")
endif()
