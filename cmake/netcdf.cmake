# The netCDF library for the cube module. On Linux, Debian's libnetcdf-dev;
# for the Windows build, the static netCDF and HDF5 that
# tools/windows-deps/build.sh makes from Debian's sources, found under
# RANGEASC_WINDOWS_DEPS_PREFIX. Without it the cube module builds its stub.
option(RANGEASC_NETCDF "Write NetCDF cubes when the netCDF library is found" ON)
set(RANGEASC_WINDOWS_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build-windows-deps/prefix"
  CACHE PATH "Prefix of tools/windows-deps/build.sh")
set(RANGEASC_HAS_NETCDF OFF)
if(RANGEASC_NETCDF AND WIN32)
  if(EXISTS ${RANGEASC_WINDOWS_DEPS_PREFIX}/include/netcdf.h)
    include(cmake/windows_netcdf.cmake)
    target_link_libraries(rangeasc_cube PRIVATE rangeasc::netcdf)
    set(RANGEASC_HAS_NETCDF ON)
  endif()
elseif(RANGEASC_NETCDF)
  find_path(RANGEASC_NETCDF_INCLUDE netcdf.h)
  find_library(RANGEASC_NETCDF_LIBRARY netcdf)
  if(RANGEASC_NETCDF_INCLUDE AND RANGEASC_NETCDF_LIBRARY)
    target_include_directories(rangeasc_cube PRIVATE ${RANGEASC_NETCDF_INCLUDE})
    target_link_libraries(rangeasc_cube PRIVATE ${RANGEASC_NETCDF_LIBRARY})
    set(RANGEASC_HAS_NETCDF ON)
  endif()
endif()
if(RANGEASC_HAS_NETCDF)
  target_compile_definitions(rangeasc_cube PRIVATE RANGEASC_NETCDF)
else()
  message(STATUS "netCDF not found (Debian: libnetcdf-dev): this build writes no NetCDF cubes")
endif()
