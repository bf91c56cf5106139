# Packages: a .deb of the Linux build and a .zip of the Windows build, both
# named with the project version.
set(CPACK_PACKAGE_NAME powell)
# There is no public home page or mailing address yet: the packages name the
# authors and give no Homepage rather than an invented one.
set(CPACK_PACKAGE_VENDOR "The powell authors")
set(CPACK_PACKAGE_CONTACT "The powell authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "derivative-free minimiser for functions in shared libraries")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The Debian revision, as in packaging/changelog.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # With POWELL_STATIC_CXX_RUNTIME powell and libpowell carry libstdc++ inside;
  # the tool takes the unwinder from the shared libgcc_s, the one a C++
  # objective's exceptions are raised by (the package check compares this
  # with dpkg-shlibdeps); powell-plot needs Python and, to draw, matplotlib.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.35), libgcc-s1 (>= 4.2)")
  if(NOT POWELL_STATIC_CXX_RUNTIME)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libstdc++6 (>= 12)")
  endif()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", python3")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-numpy, python3-scipy, pkg-config")
  # The shlibs file for libpowell.so.1 is written here rather than by CPack:
  # CPack's would also warn about every example objective (modules, with no
  # soname) and bring postinst and postrm scripts calling ldconfig. The
  # ldconfig trigger is what Debian wants instead, and with no maintainer
  # script at all dpkg --root installs into an empty root.
  configure_file("${PROJECT_SOURCE_DIR}/packaging/deb/shlibs.in" "${PROJECT_BINARY_DIR}/packaging/shlibs" @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/deb/triggers"
    "${PROJECT_BINARY_DIR}/packaging/shlibs")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # CPack puts the summary on the first line and this below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "powell finds a minimum of a real function of n variables that you compile
into a shared library exporting targetFunction. It uses Powell's
conjugate-direction method with a golden-section line search, needs no
derivatives, and prints the same digits on every build.
.
The package holds the powell tool and its manual page, powell-plot (draws
the progress of a run), libpowell (the minimiser with a C API, with a
pkg-config file), the Python package powell over it (import powell, with
a method for scipy.optimize.minimize), the static library and headers of
its C++ API, a CMake package that builds objectives, example objectives
with their sources, and examples of the APIs.")
endif()

include(CPack)
