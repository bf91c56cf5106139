# Compiles the tool's sources for a CPU with FMA, with the project's own
# options, and fails if the compiler fused any multiply and add: fusion would
# change the printed digits from one build to the next.
#   -DCXX=<compiler> -DOPTIONS=<;-list> -DINCLUDE=<;-list of dirs> -DSOURCES=<;-list>
list(TRANSFORM INCLUDE PREPEND "-I")
foreach(source IN LISTS SOURCES)
  execute_process(
    COMMAND "${CXX}" -std=c++20 -O3 -march=haswell ${OPTIONS} ${INCLUDE} -S -o - "${source}"
    OUTPUT_VARIABLE assembly
    ERROR_VARIABLE diagnostics
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${source} did not compile:\n${diagnostics}")
  endif()
  if(assembly MATCHES "vf(n?)m(add|sub)")
    message(FATAL_ERROR "${source}: fused multiply-add in the generated code")
  endif()
endforeach()
message(STATUS "no fused multiply-add in ${SOURCES}")
