// Test support: a small TIFF reader of the tests' own, for the files the
// GeoTIFF writer makes: the header (classic or BigTIFF), the structural
// metadata after it, every IFD's fields, each level's values from its tiles,
// and the layout rules of a Cloud-Optimized GeoTIFF. Header-only, so that
// the fuzz targets use it too. Anything malformed throws tiff_fault.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

struct tiff_fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct tiff_ifd {
  std::uint64_t offset = 0;  // where the IFD starts
  std::uint64_t end = 0;     // the end of its entries and the values after them
  std::map<std::uint16_t, std::vector<std::uint64_t>> numbers;  // SHORT, LONG, LONG8
  std::map<std::uint16_t, std::vector<double>> reals;           // DOUBLE
  std::map<std::uint16_t, std::string> texts;                   // ASCII, without the NUL

  std::uint64_t number(std::uint16_t tag) const {
    const auto found = numbers.find(tag);
    if (found == numbers.end() || found->second.size() != 1) {
      throw tiff_fault("no single value of tag " + std::to_string(tag));
    }
    return found->second.front();
  }
};

struct tiff_file {
  bool big = false;
  std::string structural_metadata;  // the text between the header and the first IFD
  std::vector<tiff_ifd> ifds;
};

class tiff_bytes {
 public:
  explicit tiff_bytes(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::uint64_t get(std::uint64_t at, int size) const {
    if (at > bytes_.size() || bytes_.size() - at < static_cast<std::uint64_t>(size)) {
      throw tiff_fault("read past the end at " + std::to_string(at));
    }
    std::uint64_t value = 0;
    for (int b = 0; b < size; ++b) value |= std::uint64_t{bytes_[at + b]} << (8 * b);
    return value;
  }
  std::span<const unsigned char> piece(std::uint64_t at, std::uint64_t size) const {
    if (at > bytes_.size() || bytes_.size() - at < size) throw tiff_fault("piece past the end");
    return bytes_.subspan(at, size);
  }
  std::uint64_t size() const { return bytes_.size(); }

 private:
  std::span<const unsigned char> bytes_;
};

inline tiff_ifd read_ifd(const tiff_bytes& in, std::uint64_t at, bool big, std::uint64_t& next) {
  tiff_ifd ifd;
  ifd.offset = at;
  const int offset_size = big ? 8 : 4;
  const std::uint64_t count = in.get(at, big ? 8 : 2);
  if (count == 0 || count > 1000) throw tiff_fault("IFD entry count " + std::to_string(count));
  const std::uint64_t entry_size = big ? 20 : 12;
  const std::uint64_t first = at + (big ? 8 : 2);
  ifd.end = first + count * entry_size + offset_size;
  int last_tag = -1;
  for (std::uint64_t e = 0; e < count; ++e) {
    const std::uint64_t entry = first + e * entry_size;
    const auto tag = static_cast<std::uint16_t>(in.get(entry, 2));
    if (tag <= last_tag) throw tiff_fault("tags out of order at " + std::to_string(tag));
    last_tag = tag;
    const std::uint64_t type = in.get(entry + 2, 2);
    const std::uint64_t values = in.get(entry + 4, offset_size);
    const int size = type == 2                  ? 1
                     : type == 3                ? 2
                     : type == 4                ? 4
                     : type == 12 || type == 16 ? 8
                                                : 0;
    if (size == 0) throw tiff_fault("field type " + std::to_string(type));
    if (values > (std::uint64_t{1} << 32) / size) throw tiff_fault("field too long");
    std::uint64_t where = entry + 4 + offset_size;
    if (values * size > static_cast<std::uint64_t>(offset_size)) {
      where = in.get(where, offset_size);
      ifd.end = std::max(ifd.end, where + values * size);
    }
    if (type == 2) {
      const auto text = in.piece(where, values);
      if (values == 0 || text[values - 1] != 0) throw tiff_fault("ASCII without its NUL");
      ifd.texts[tag] = std::string(text.begin(), text.end() - 1);
    } else if (type == 12) {
      for (std::uint64_t v = 0; v < values; ++v) {
        const std::uint64_t bits = in.get(where + 8 * v, 8);
        double real;
        std::memcpy(&real, &bits, sizeof real);
        ifd.reals[tag].push_back(real);
      }
    } else {
      for (std::uint64_t v = 0; v < values; ++v) {
        ifd.numbers[tag].push_back(in.get(where + size * v, size));
      }
    }
  }
  next = in.get(first + count * entry_size, offset_size);
  return ifd;
}

inline tiff_file read_tiff(std::span<const unsigned char> bytes) {
  const tiff_bytes in(bytes);
  if (in.get(0, 2) != 0x4949) throw tiff_fault("not little-endian TIFF");
  tiff_file file;
  const std::uint64_t version = in.get(2, 2);
  if (version != 42 && version != 43) throw tiff_fault("version " + std::to_string(version));
  file.big = version == 43;
  if (file.big && (in.get(4, 2) != 8 || in.get(6, 2) != 0)) throw tiff_fault("BigTIFF header");
  const std::uint64_t header = file.big ? 16 : 8;
  std::uint64_t next = in.get(file.big ? 8 : 4, file.big ? 8 : 4);
  if (next < header) throw tiff_fault("first IFD inside the header");
  const auto between = in.piece(header, next - header);
  file.structural_metadata.assign(between.begin(), between.end());
  while (next != 0) {
    if (file.ifds.size() > 64) throw tiff_fault("too many IFDs");
    if (next & 1) throw tiff_fault("IFD at an odd offset");
    file.ifds.push_back(read_ifd(in, next, file.big, next));
  }
  return file;
}

// A level's values from its tiles, row 0 first; inflate turns a tile's
// stored bytes into the tile's bytes (none: stored as they are).
using tile_inflater =
    std::function<std::vector<unsigned char>(std::span<const unsigned char>, std::size_t)>;
inline std::vector<float> read_level(std::span<const unsigned char> bytes, const tiff_ifd& ifd,
                                     const tile_inflater& inflate = nullptr) {
  const tiff_bytes in(bytes);
  const std::uint64_t columns = ifd.number(256);
  const std::uint64_t rows = ifd.number(257);
  const std::uint64_t side = ifd.number(322);
  if (ifd.number(323) != side || side == 0 || side % 16 != 0) throw tiff_fault("tile size");
  if (columns == 0 || rows == 0 || columns * rows > (std::uint64_t{1} << 26)) {
    throw tiff_fault("image size");
  }
  const std::uint64_t across = (columns + side - 1) / side;
  const std::uint64_t down = (rows + side - 1) / side;
  const auto& offsets = ifd.numbers.at(324);
  const auto& counts = ifd.numbers.at(325);
  if (offsets.size() != across * down || counts.size() != offsets.size()) {
    throw tiff_fault("tile count");
  }
  std::vector<float> values(columns * rows);
  const std::size_t tile_bytes = side * side * 4;
  for (std::uint64_t t = 0; t < offsets.size(); ++t) {
    const auto stored = in.piece(offsets[t], counts[t]);
    std::vector<unsigned char> tile =
        inflate ? inflate(stored, tile_bytes)
                : std::vector<unsigned char>(stored.begin(), stored.end());
    if (tile.size() != tile_bytes)
      throw tiff_fault("tile of " + std::to_string(tile.size()) + " bytes");
    const std::uint64_t top = t / across * side;
    const std::uint64_t left = t % across * side;
    for (std::uint64_t r = 0; r < side && top + r < rows; ++r) {
      for (std::uint64_t c = 0; c < side && left + c < columns; ++c) {
        std::memcpy(&values[(top + r) * columns + left + c], &tile[(r * side + c) * 4], 4);
      }
    }
  }
  return values;
}

// What breaks the layout of a Cloud-Optimized GeoTIFF, in words; empty when
// nothing does: the IFDs one after the other before any tile, each level
// smaller than the one before, the tiles from the last level to the first,
// row by row, back to back, each with its size before it and its last four
// bytes after it, up to the file's end.
inline std::string cog_layout_fault(std::span<const unsigned char> bytes, const tiff_file& file) {
  const tiff_bytes in(bytes);
  std::uint64_t after_ifds = 0;
  for (std::size_t k = 0; k < file.ifds.size(); ++k) {
    const tiff_ifd& ifd = file.ifds[k];
    if (k > 0 && ifd.offset != file.ifds[k - 1].end + (file.ifds[k - 1].end & 1)) {
      return "IFD " + std::to_string(k) + " does not follow the one before";
    }
    if (k > 0 && (ifd.number(256) >= file.ifds[k - 1].number(256) &&
                  ifd.number(257) >= file.ifds[k - 1].number(257))) {
      return "level " + std::to_string(k) + " is no smaller";
    }
    if ((k > 0) != (ifd.numbers.count(254) == 1 && ifd.number(254) == 1)) {
      return "NewSubfileType of level " + std::to_string(k);
    }
    after_ifds = std::max(after_ifds, ifd.end);
  }
  std::uint64_t at = after_ifds + (after_ifds & 1);
  for (std::size_t k = file.ifds.size(); k-- > 0;) {
    const auto& offsets = file.ifds[k].numbers.at(324);
    const auto& counts = file.ifds[k].numbers.at(325);
    for (std::size_t t = 0; t < offsets.size(); ++t) {
      const std::string tile = "level " + std::to_string(k) + " tile " + std::to_string(t);
      if (offsets[t] != at + 4) return tile + " is not where the one before ends";
      if (in.get(at, 4) != counts[t]) return tile + ": the leader is not its size";
      if (counts[t] < 4) return tile + " is shorter than its trailer";
      const std::uint64_t end = offsets[t] + counts[t];
      if (in.get(end, 4) != in.get(end - 4, 4)) return tile + ": the trailer differs";
      at = end + 4;
    }
  }
  if (at != in.size()) return "bytes after the last tile";
  return {};
}

}  // namespace testing_support
