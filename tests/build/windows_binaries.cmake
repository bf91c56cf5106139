# Checks built Windows binaries with objdump: each may import only DLLs that
# every Windows installation has, so nothing needs copying beside it, and,
# when EXPORTS is given, each exports exactly those undecorated names.
#   -DOBJDUMP=<objdump> -DFILES=<;-list> [-DEXPORTS=<;-list>]
set(system_dll "^(kernel32|msvcrt|ucrtbase|ntdll|api-ms-win-[a-z0-9-]+)\\.dll$")

foreach(file IN LISTS FILES)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}"
    OUTPUT_VARIABLE headers ERROR_VARIABLE diagnostics RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}:\n${diagnostics}")
  endif()

  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  if(NOT imports)
    message(FATAL_ERROR "${file}: no imported DLLs found; is it a Windows binary?")
  endif()
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "${system_dll}")
      message(FATAL_ERROR "${file} imports ${dll}, which a stock Windows does not have")
    endif()
  endforeach()

  if(DEFINED EXPORTS)
    # The name table follows "[Ordinal/Name Pointer] Table", one "[ i] name" per line.
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${headers}")
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" names "${table}")
    list(TRANSFORM names REPLACE "^\\[ *[0-9]+\\] " "")
    if(NOT names STREQUAL EXPORTS)
      message(FATAL_ERROR "${file} exports '${names}', expected '${EXPORTS}'")
    endif()
  endif()
endforeach()
message(STATUS "checked ${FILES}")
