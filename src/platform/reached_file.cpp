// The file a name reaches, in terms of the host-neutral calls of the
// platform layer.
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

namespace {

// The folder a file of this name is made in, and the name's last part.
struct name_parts {
  std::string folder;
  std::string name;
};

name_parts parts_of(std::string_view path) {
  const std::string host = host_path(path);
  const std::size_t cut = host.find_last_of("/\\");
  if (cut == std::string::npos) return {".", host};
  return {cut == 0 ? host.substr(0, 1) : host.substr(0, cut + 1), host.substr(cut + 1)};
}

}  // namespace

reached_file::reached_file(std::string_view path) : path_(path) {
  file_ = identify_file(path);
  if (file_) return;
  name_parts parts = parts_of(path);
  name_ = std::move(parts.name);
  folder_ = folder_identity(parts.folder);
}

std::optional<file_identity> reached_file::folder_identity(const std::string& folder) const {
  if (folder != asked_folder_ || asked_folder_.empty()) {
    asked_folder_ = folder;
    asked_identity_ = identify_file(folder);
  }
  return asked_identity_;
}

bool reached_file::reached_by(std::string_view other) const {
  if (same_path_name(other, path_)) return true;
  if (file_) {
    const std::optional<file_identity> found = identify_file(other);
    return found && *found == *file_;
  }
  const name_parts parts = parts_of(other);
  if (!same_path_name(parts.name, name_)) return false;
  if (!folder_) return false;
  const std::optional<file_identity> folder = folder_identity(parts.folder);
  return folder && *folder == *folder_;
}

}  // namespace platform
