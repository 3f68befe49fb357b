# The static netCDF-C and HDF5 of the Windows build, from the prefix that
# tools/windows-deps/build.sh fills, as one target:
#   include(cmake/windows_netcdf.cmake)
#   target_link_libraries(<target> PRIVATE rangeasc::netcdf)
# The libraries are named by path: the toolchain file confines find_library
# to the mingw sysroot, where the prefix is not.
set(RANGEASC_WINDOWS_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build-windows-deps/prefix"
  CACHE PATH "Prefix of tools/windows-deps/build.sh")
set(_rangeasc_deps "${RANGEASC_WINDOWS_DEPS_PREFIX}")
if(NOT EXISTS "${_rangeasc_deps}/include/netcdf.h" OR NOT EXISTS "${_rangeasc_deps}/lib/libnetcdf.a")
  message(FATAL_ERROR "No netCDF in ${_rangeasc_deps}: run tools/windows-deps/build.sh")
endif()
# Debian's libz-mingw-w64-dev; the static archive, as it ships no DLL.
find_library(RANGEASC_WINDOWS_ZLIB NAMES libz.a REQUIRED)

add_library(rangeasc::netcdf INTERFACE IMPORTED)
# Each library before the ones it uses.
set_target_properties(rangeasc::netcdf PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_rangeasc_deps}/include"
  INTERFACE_LINK_LIBRARIES
    "${_rangeasc_deps}/lib/libnetcdf.a;${_rangeasc_deps}/lib/libhdf5_hl.a;${_rangeasc_deps}/lib/libhdf5.a;${RANGEASC_WINDOWS_ZLIB}")
unset(_rangeasc_deps)
