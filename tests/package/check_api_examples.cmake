# Installs this build into a scratch prefix, builds examples/api against it
# as a user's project would (find_package(powell 1.0)), runs both programs
# and checks that they print the worked example's result.
#   -DBUILD=<build dir> -DSOURCE=<examples/api> -DSCRATCH=<dir> -DCC=<c> -DCXX=<c++>
file(REMOVE_RECURSE "${SCRATCH}")
set(prefix "${SCRATCH}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}")
run("${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}/build" "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_BUILD_TYPE=Release)
run("${CMAKE_COMMAND}" --build "${SCRATCH}/build")

foreach(program minimize_lambda minimize_c)
  run("${SCRATCH}/build/${program}")
  foreach(expected "converged" "x = (2.05128, -2.10256), F = -3.10256" "557 evaluations, 557 calls seen")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${program} did not print \"${expected}\":\n${output}")
    endif()
  endforeach()
  message(STATUS "${program}: ${output}")
endforeach()
