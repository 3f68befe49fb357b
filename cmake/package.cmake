# Install and package: the executable, its man page, the licence and the
# WGS 84 .prj the README's examples use.
#   cmake --install build [--prefix DIR]   bin/rangeasc, share/man/man1/rangeasc.1,
#                                          share/doc/rangeasc/copyright, share/rangeasc/wgs84.prj
#   cpack (in build/)                      a Debian package and a .tar.gz in build/packages/
include(GNUInstallDirs)

# The man page carries the project version.
include(${PROJECT_SOURCE_DIR}/cmake/manual.cmake)
rangeasc_manual(unix ${PROJECT_BINARY_DIR}/rangeasc.1)

install(TARGETS rangeasc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/rangeasc.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/wgs84.prj DESTINATION ${CMAKE_INSTALL_DATADIR}/rangeasc)

# The licence in Debian's machine-readable copyright format, where Debian
# looks for it (/usr/share/doc/rangeasc/copyright). Nothing is bundled: the
# netCDF library comes from its own package.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE RANGEASC_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${RANGEASC_LICENSE}")
set(RANGEASC_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" RANGEASC_LICENSE_BODY
  "${RANGEASC_LICENSE}")
string(STRIP "${RANGEASC_LICENSE_BODY}" RANGEASC_LICENSE_BODY)
string(REPLACE "\n\n" "\n.\n" RANGEASC_LICENSE_BODY "${RANGEASC_LICENSE_BODY}")
string(REPLACE "\n" "\n " RANGEASC_LICENSE_BODY "${RANGEASC_LICENSE_BODY}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: rangeasc
Upstream-Contact: ${RANGEASC_CONTACT}

Files: *
Copyright: ${RANGEASC_COPYRIGHT_HOLDER}
License: Expat

License: Expat
 ${RANGEASC_LICENSE_BODY}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Installing and packaging take what is built; they never build the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_PACKAGE_NAME rangeasc)
set(CPACK_PACKAGE_VENDOR "rangeasc developers")
set(CPACK_PACKAGE_CONTACT "${RANGEASC_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "export rangeland model output to ESRI ASCII grid files")
set(CPACK_PACKAGE_DESCRIPTION
  "rangeasc reads the flat binary monthly output of a rangeland simulation model and its cell table, and writes one ESRI ASCII grid file per year, month and layer, optionally with a .prj file for GIS tools and a NetCDF-4 cube of the whole run.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR TGZ)
set(CPACK_SOURCE_GENERATOR "")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps (dpkg-dev, with file) names the exact library versions
  # the build links; without it the package names the libraries alone.
  find_program(RANGEASC_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(RANGEASC_FILE file)
  if(RANGEASC_DPKG_SHLIBDEPS AND RANGEASC_FILE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
  # The netCDF library is loaded by name when a run writes a cube, so
  # dpkg-shlibdeps cannot see it: the package names it itself.
  if(RANGEASC_NETCDF_PACKAGE)
    if(CPACK_DEBIAN_PACKAGE_DEPENDS)
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${RANGEASC_NETCDF_PACKAGE}")
    else()
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "${RANGEASC_NETCDF_PACKAGE}")
    endif()
  endif()
endif()

include(CPack)
