# libdeflate, which compresses the cube's chunks and the GeoTIFFs' tiles
# (src/encode). On Linux, Debian's libdeflate-dev; for the Windows build,
# the static libdeflate that tools/windows-deps/ makes from Debian's sources,
# under RANGEASC_WINDOWS_DEPS_PREFIX. Without it the encoder sends every
# block through its own fill-run path: valid streams, larger for dense
# blocks, and no NetCDF cube (netcdf.cmake asks for libdeflate).
set(RANGEASC_WINDOWS_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build-windows-deps/prefix"
  CACHE PATH "Prefix of tools/windows-deps/build.sh")
set(RANGEASC_HAS_LIBDEFLATE OFF)
if(WIN32)
  if(EXISTS ${RANGEASC_WINDOWS_DEPS_PREFIX}/lib/libdeflate.a)
    set(RANGEASC_LIBDEFLATE_INCLUDE ${RANGEASC_WINDOWS_DEPS_PREFIX}/include)
    set(RANGEASC_LIBDEFLATE_LIBRARY ${RANGEASC_WINDOWS_DEPS_PREFIX}/lib/libdeflate.a)
    set(RANGEASC_HAS_LIBDEFLATE ON)
  endif()
else()
  find_path(RANGEASC_LIBDEFLATE_INCLUDE libdeflate.h)
  # The static archive where there is one: nothing more for the package to
  # depend on, and no library more to load at start-up.
  find_library(RANGEASC_LIBDEFLATE_LIBRARY NAMES libdeflate.a deflate)
  if(RANGEASC_LIBDEFLATE_INCLUDE AND RANGEASC_LIBDEFLATE_LIBRARY)
    set(RANGEASC_HAS_LIBDEFLATE ON)
  endif()
endif()
if(RANGEASC_HAS_LIBDEFLATE)
  target_compile_definitions(rangeasc_encode PRIVATE RANGEASC_LIBDEFLATE)
  target_include_directories(rangeasc_encode PRIVATE ${RANGEASC_LIBDEFLATE_INCLUDE})
  target_link_libraries(rangeasc_encode PRIVATE ${RANGEASC_LIBDEFLATE_LIBRARY})
else()
  message(STATUS "libdeflate not found (Debian: libdeflate-dev): dense tiles compress less, and no NetCDF cubes")
endif()
