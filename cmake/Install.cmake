# What `cmake --install` lays out: the tool, the headers, the minimiser as a
# static library (the C++ API) and a shared one (the C API), and the CMake
# package that find_package(powell 1.0) reads.
include(CMakePackageConfigHelpers)

set(POWELL_CMAKE_DIR "${CMAKE_INSTALL_DATADIR}/powell/cmake")

install(TARGETS powell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/powell/objective.h include/powell/minimize.hpp include/powell/minimize.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/powell)
install(TARGETS powell_minimizer EXPORT powellTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS powell_shared EXPORT powellTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT powellTargets NAMESPACE powell:: DESTINATION "${POWELL_CMAKE_DIR}")

write_basic_package_version_file("${PROJECT_BINARY_DIR}/powellConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES cmake/PowellObjective.cmake cmake/powellConfig.cmake "${PROJECT_BINARY_DIR}/powellConfigVersion.cmake"
  DESTINATION "${POWELL_CMAKE_DIR}")

# powell-plot beside the tool. On Windows the zip also carries the licence and
# a note on where to stand to run the example (packaging/README-windows.txt);
# elsewhere the bash completion goes where bash-completion looks for it.
install(PROGRAMS scripts/powell-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES packaging/README-windows.txt DESTINATION . RENAME README.txt)
else()
  install(FILES completions/powell.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME powell)
endif()
