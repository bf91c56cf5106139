# Packages: a .deb of the Linux build and a .zip of the Windows build, both
# named with the project version.
set(CPACK_PACKAGE_NAME powell)
set(CPACK_PACKAGE_VENDOR "powell maintainers")
set(CPACK_PACKAGE_CONTACT "powell maintainers <maintainers@users.noreply.c-seed-141b1ed0.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "powell minimises a real function of n variables that you supply as a shared
library exporting targetFunction, by Powell's conjugate-direction method with
a two-sided golden-section line search. The package holds the tool, its
manual page, the objective header and a CMake helper that builds objectives.")
endif()

include(CPack)
