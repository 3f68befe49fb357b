# The netCDF library for the cube module, with the HDF5 headers (the cube
# hands HDF5 its chunks ready compressed) and libdeflate (which compresses
# them: cmake/libdeflate.cmake). On Linux, Debian's libnetcdf-dev and
# libhdf5-dev; for the Windows build, the static netCDF and HDF5 that
# tools/windows-deps/ makes from Debian's sources, found under
# RANGEASC_WINDOWS_DEPS_PREFIX. Without them the cube module builds its stub.
option(RANGEASC_NETCDF "Write NetCDF cubes when the netCDF library is found" ON)
set(RANGEASC_HAS_NETCDF OFF)
if(RANGEASC_NETCDF AND WIN32)
  if(EXISTS ${RANGEASC_WINDOWS_DEPS_PREFIX}/include/netcdf.h)
    include(cmake/windows_netcdf.cmake)
    target_link_libraries(rangeasc_cube PRIVATE rangeasc::netcdf)
    set(RANGEASC_HAS_NETCDF ON)
    if(NOT RANGEASC_HAS_LIBDEFLATE)
      message(FATAL_ERROR "No libdeflate in ${RANGEASC_WINDOWS_DEPS_PREFIX}: run tools/windows-deps/libdeflate.sh")
    endif()
  endif()
elseif(RANGEASC_NETCDF)
  find_path(RANGEASC_NETCDF_INCLUDE netcdf.h)
  find_library(RANGEASC_NETCDF_LIBRARY netcdf)
  find_path(RANGEASC_HDF5_INCLUDE hdf5.h PATH_SUFFIXES hdf5/serial)
  if(RANGEASC_NETCDF_INCLUDE AND RANGEASC_NETCDF_LIBRARY AND NOT RANGEASC_HDF5_INCLUDE)
    message(STATUS "HDF5's headers not found (Debian: libhdf5-dev)")
  elseif(RANGEASC_NETCDF_INCLUDE AND RANGEASC_NETCDF_LIBRARY AND NOT RANGEASC_HAS_LIBDEFLATE)
    message(STATUS "libdeflate not found (Debian: libdeflate-dev)")
  elseif(RANGEASC_NETCDF_INCLUDE AND RANGEASC_NETCDF_LIBRARY)
    target_include_directories(rangeasc_cube PRIVATE ${RANGEASC_NETCDF_INCLUDE}
      ${RANGEASC_HDF5_INCLUDE})
    # Loaded by its soname when a run writes a cube, not linked: the library
    # brings some forty others (curl, TLS, Kerberos, LDAP), which every run
    # would map and relocate at start-up, 8 MB of resident memory before the
    # first line.
    get_filename_component(RANGEASC_NETCDF_REAL ${RANGEASC_NETCDF_LIBRARY} REALPATH)
    # The soname, as readelf reads it; else from the name: libnetcdf.so.19.
    find_program(RANGEASC_READELF readelf)
    if(RANGEASC_READELF)
      execute_process(COMMAND ${RANGEASC_READELF} -d ${RANGEASC_NETCDF_REAL}
        OUTPUT_VARIABLE RANGEASC_NETCDF_DYNAMIC ERROR_QUIET)
      string(REGEX MATCH "Library soname: \\[([^]]+)\\]" _ "${RANGEASC_NETCDF_DYNAMIC}")
      set(RANGEASC_NETCDF_SONAME "${CMAKE_MATCH_1}")
    endif()
    if(NOT RANGEASC_NETCDF_SONAME)
      get_filename_component(_name ${RANGEASC_NETCDF_REAL} NAME)
      string(REGEX MATCH "^lib[a-z]+\\.so\\.[0-9]+" RANGEASC_NETCDF_SONAME "${_name}")
    endif()
    if(RANGEASC_NETCDF_SONAME)
      target_compile_definitions(rangeasc_cube PRIVATE
        RANGEASC_NETCDF_SONAME="${RANGEASC_NETCDF_SONAME}")
      target_link_libraries(rangeasc_cube PRIVATE ${CMAKE_DL_LIBS})
      string(REGEX REPLACE "^lib([a-z]+)\\.so\\.([0-9]+)$" "lib\\1\\2" RANGEASC_NETCDF_PACKAGE
        ${RANGEASC_NETCDF_SONAME})
    else()
      target_link_libraries(rangeasc_cube PRIVATE ${RANGEASC_NETCDF_LIBRARY})
    endif()
    set(RANGEASC_HAS_NETCDF ON)
  endif()
endif()
if(RANGEASC_HAS_NETCDF)
  target_compile_definitions(rangeasc_cube PRIVATE RANGEASC_NETCDF)
else()
  message(STATUS "netCDF not found (Debian: libnetcdf-dev): this build writes no NetCDF cubes")
endif()
