# CPack: a .deb on Linux, a zip on Windows, both from what install.cmake installs, both named
# with the project's version (presets package and package-windows).
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "tollvane-upgrade maintainers")
set(CPACK_PACKAGE_CONTACT
    "tollvane-upgrade maintainers <maintainers@users.noreply.c-seed-a4194226.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "upgrade the Tollvane door's configuration from version 1.2 to 2.0")
# The long description as dpkg shows it: lines under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "tollvane-upgrade turns the version 1.2 TOLVANE.CFG of the Tollvane door into
version 2.0 and writes the door's access.lst. The operator runs it once, in a
folder that holds copies of the door's files, and confirms on a text screen.
A run that is interrupted or fails leaves either the old configuration or the
complete new set of files.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is what dpkg-shlibdeps finds the program linked with: nothing, when it is static.
  # It reads only the build machine's own binaries: a cross build's program is static, and needs
  # none. The architecture is the build machine's unless the toolchain file names the target's.
  if(CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
      message(FATAL_ERROR "the toolchain file names no CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
    endif()
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
