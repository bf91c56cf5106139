# find_package(powell) gives powell::sdk (the objective header) and
# powell_add_objective(); see PowellObjective.cmake.
if(NOT TARGET powell::sdk)
  add_library(powell::sdk INTERFACE IMPORTED)
  get_filename_component(_powell_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  set_target_properties(powell::sdk PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_powell_prefix}/include")
  unset(_powell_prefix)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/PowellObjective.cmake")
