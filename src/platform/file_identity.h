// What tells one file from another whatever name or link reaches it, apart
// from the rest of the platform layer, for the headers that only keep files
// by it (the run's record of the files it has written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// What tells one file from another whatever name or link reaches it: two
// paths or open files with equal identities are the same file. POSIX hosts
// use the device and inode numbers, Windows hosts the volume serial number
// and the file index.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const file_identity&, const file_identity&) = default;
};
// For the run's record of the files it has written.
struct file_identity_hash {
  std::size_t operator()(const file_identity& identity) const {
    return std::hash<std::uint64_t>{}(identity.index ^ (identity.volume * 0x9e3779b97f4a7c15u));
  }
};

}  // namespace platform
