# powell_add_objective(<name> <source>...)
#
# Builds an objective library for the powell tool from C or C++ sources that
# define targetFunction with include/powell/objective.h. The file is named
# <name>.so on Linux and <name>.dll on Windows, exports only targetFunction
# (the header marks it), is compiled without fused multiply-add so that
# its values are the same on every build, and links the maths library where
# it is a library of its own (-lm on Linux and the other Unixes): the tool
# does not bring libm, so an objective that calls sin or log without it would
# not load.
function(powell_add_objective name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE powell::sdk)
  target_compile_options(${name} PRIVATE
    $<$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>:-ffp-contract=off>
    $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-ffp-contract=off>
    $<$<COMPILE_LANG_AND_ID:C,MSVC>:/fp:precise>
    $<$<COMPILE_LANG_AND_ID:CXX,MSVC>:/fp:precise>)
  if(UNIX)
    target_link_libraries(${name} PRIVATE m)
  endif()
  if(MINGW)
    # A DLL that needs no MinGW runtime DLLs beside it.
    target_link_options(${name} PRIVATE -static-libgcc $<$<LINK_LANGUAGE:CXX>:-static-libstdc++>)
  endif()
endfunction()
