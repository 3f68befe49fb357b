// The POSIX system calls by which the platform layer writes files, cuts
// them, closes them, puts them in place and asks for free space: one table
// of function pointers, filled with the host's own calls. A test replaces
// an entry to make the n-th call fail in the process itself, where a
// preloaded library would need a process of its own; it puts the entry back
// when it is done. Only platform_posix.cpp and the POSIX tests see it.
#pragma once

#include <sys/statvfs.h>
#include <sys/types.h>

namespace platform::posix {

struct system_call_table {
  ssize_t (*write)(int handle, const void* data, size_t size);
  int (*ftruncate)(int handle, off_t length);
  int (*close)(int handle);
  int (*rename)(const char* from, const char* to);
  int (*statvfs)(const char* path, struct statvfs* info);
};

// The table every call of the platform layer goes through.
system_call_table& system_calls();

}  // namespace platform::posix
