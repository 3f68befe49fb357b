// Loaded into a program under test with LD_PRELOAD: the netCDF library
// cannot be loaded, as on a machine where it is not installed. Every other
// library loads as usual.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* name, int flags) {
  if (name != nullptr && std::strstr(name, "netcdf") != nullptr) return nullptr;
  using dlopen_function = void* (*)(const char*, int);
  static const auto next = reinterpret_cast<dlopen_function>(::dlsym(RTLD_NEXT, "dlopen"));
  return next(name, flags);
}
