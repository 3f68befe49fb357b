# Unit tests of the Windows build. GoogleTest comes from Debian's source
# package and is built with the same toolchain; make test-windows runs the
# test executable under Wine.
#
# Left out of this executable, because they are POSIX by nature:
# - tests/program/ and tests/tools/: whole-program tests that fork and exec
#   the executables (tests/support/program.cpp and model_directory.cpp); on
#   Windows the whole program is compared with the Linux build by
#   tests/windows/compare instead;
# - tests/*/posix_*_test.cpp: POSIX behaviour of the platform layer (slashes
#   for backslashes).
# tests/*/windows_*_test.cpp hold the Windows behaviour, beside the POSIX ones.
set(RANGEASC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${RANGEASC_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB_RECURSE RANGEASC_TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.cpp)
list(FILTER RANGEASC_TEST_SOURCES EXCLUDE REGEX "/tests/(program|tools)/")
list(FILTER RANGEASC_TEST_SOURCES EXCLUDE REGEX "/posix_[^/]*_test\\.cpp$")
file(GLOB_RECURSE RANGEASC_TEST_SUPPORT CONFIGURE_DEPENDS tests/support/*.cpp)
list(FILTER RANGEASC_TEST_SUPPORT EXCLUDE REGEX "/tests/support/(program|model_directory)\\.cpp$")
# The chunk encoder is checked with zlib, which a build that writes cubes finds.
if(NOT RANGEASC_HAS_NETCDF)
  list(FILTER RANGEASC_TEST_SOURCES EXCLUDE REGEX "/tests/encode/chunk_deflate_test\\.cpp$")
endif()
add_executable(rangeasc_tests ${RANGEASC_TEST_SOURCES} ${RANGEASC_TEST_SUPPORT})
target_include_directories(rangeasc_tests PRIVATE tests)
target_link_libraries(rangeasc_tests PRIVATE rangeasc_core gtest gtest_main)
# The cube's chunks are checked against zlib's inflate (the mingw sysroot's).
if(RANGEASC_HAS_NETCDF)
  target_link_libraries(rangeasc_tests PRIVATE ${RANGEASC_WINDOWS_ZLIB})
endif()
