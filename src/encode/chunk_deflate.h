// Blocks of singles as a zlib stream of their bytes (little-endian), as the
// deflate filter of NetCDF-4 stores the cube's chunks and a GeoTIFF with
// deflate compression its tiles. Readers inflate them with stock zlib; the
// same block gives the same bytes on every host. A build without libdeflate
// sends every block through the fill-run encoder: valid streams, larger for
// blocks with few fill values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "textio/no_data.h"

struct libdeflate_compressor;

namespace encode {

class chunk_deflater {
 public:
  chunk_deflater();
  ~chunk_deflater();
  chunk_deflater(const chunk_deflater&) = delete;
  chunk_deflater& operator=(const chunk_deflater&) = delete;

  // The zlib stream of count values; valid until the next call. A chunk
  // that is mostly the fill value goes to fill_runs(), any other to
  // libdeflate where the build has it.
  std::span<const unsigned char> deflate(const float* values, std::size_t count);

  // The stream of the fast path for mostly-fill chunks: every other value as
  // four literal bytes, every run of the fill value as one fill value and a
  // copy of the four bytes before, in one block with its own Huffman codes.
  std::span<const unsigned char> fill_runs(const float* values, std::size_t count);

  // The fill value (the grids' no-data value), as its bits.
  static constexpr std::uint32_t fill_bits = textio::no_data_bits;

 private:
  struct fill_run {
    std::uint32_t start;
    std::uint32_t fills;
  };
  libdeflate_compressor* compressor_ = nullptr;
  std::vector<unsigned char> stream_;
  std::vector<fill_run> runs_;
};

}  // namespace encode
