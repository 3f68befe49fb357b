// Test support that every host builds: temporary directories and files as
// bytes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path as text, with a trailing slash.
  std::string prefix() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// How many times piece occurs in text: lines by their ends ("\r\n" or "\n"),
// progress lines by "Exporting layer".
std::size_t count_of(const std::string& text, const std::string& piece);

// Where two large texts first differ, with a few bytes of each from there,
// so that a failing comparison shows the difference rather than both texts;
// empty when they are equal.
std::string first_difference(const std::string& expected, const std::string& actual);
// The same for files by name: the first name only one side holds, or the
// first file whose bytes differ.
std::string first_difference(const std::map<std::string, std::string>& expected,
                             const std::map<std::string, std::string>& actual);

// Little-endian 4-byte singles, as the model writes them.
std::string float_records(const std::vector<float>& values);

}  // namespace testing_support
