/*
 * Gives tests their scratch space and byte-exact comparisons: a directory that lives as long as
 * its object, whole files read and written in binary mode, and texts that pin down a mismatch.
 * Writing throws on a failure it detects, whereas a file that does not open for reading comes back
 * as the text "<missing>", so the comparison fails instead. The map form of first_difference
 * relies on the text form being empty for equal contents.
 */
#include "support/files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

temp_dir::temp_dir() {
  // create_directory reports whether it made the directory, so a name that
  // another test process took first is never shared.
  static std::mt19937_64 generator(std::random_device{}());
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask leaves 48 bits, so exactly 12 digits: 14 characters of prefix, 12 digits and the
    // terminator take 27 of the 32 bytes.
    std::snprintf(name, sizeof name, "rangeasc-test-%012llx",
                  static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
    if (std::filesystem::create_directory(base / name)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

temp_dir::~temp_dir() {
  // The error_code form does not throw filesystem_error, which would end the process if it left a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  // An empty file sets content's failbit here, which does not matter: str() still gives the empty
  // string.
  content << in.rdbuf();
  return content.str();
}

std::string float_records(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    // Shifting takes the low byte first whatever the host's byte order: 1.0f, 0x3F800000, becomes
    // 00 00 80 3F.
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return bytes;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  // Matches do not overlap: "aa" occurs once in "aaa". piece must not be empty, or the search
  // would stay where it is.
  for (auto at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size())) {
    ++count;
  }
  return count;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  // Stops at the end of the shorter text: "ab" against "abc" gives 2, where substr still allows an
  // empty piece.
  const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const std::size_t at = static_cast<std::size_t>(e - expected.begin());
  const auto shown = [at](const std::string& text) {
    std::string piece;
    for (const char c : text.substr(at, 40)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      piece += c >= ' ' && c <= '~' ? std::string(1, c) : std::string(escaped);
    }
    return "\"" + piece + "\"";
  };
  return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
         "; first difference at byte " + std::to_string(at) + ": expected " + shown(expected) +
         ", got " + shown(actual);
}

std::string first_difference(const std::map<std::string, std::string>& expected,
                             const std::map<std::string, std::string>& actual) {
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) return name + " is missing";
    const std::string difference = first_difference(bytes, found->second);
    if (!difference.empty()) return name + ": " + difference;
  }
  for (const auto& [name, bytes] : actual) {
    if (!expected.contains(name)) return name + " was not expected";
  }
  return {};
}

}  // namespace testing_support
