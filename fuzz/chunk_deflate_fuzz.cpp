// Fuzz target: the cube's chunk encoder. The input describes a chunk: a byte
// with its high bit set is a run of the fill value ((byte & 0x7f) * 3 + 1
// values, so that runs cross the longest match); any other byte starts a
// value made of the next four bytes. Both encoders' streams must inflate,
// with stock zlib, to exactly the chunk's bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encode/chunk_deflate.h"

namespace {

void check(std::span<const unsigned char> stream, const std::vector<float>& values,
           const char* which) {
  const std::size_t size = values.size() * sizeof(float);
  std::vector<unsigned char> out(size + 16);
  uLongf got = out.size();
  const int status = uncompress(out.data(), &got, stream.data(), stream.size());
  if (status != Z_OK || got != size || std::memcmp(out.data(), values.data(), size) != 0) {
    std::fprintf(stderr, "%s: %zu values, inflate status %d, %lu bytes back\n", which,
                 values.size(), status, static_cast<unsigned long>(got));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<float> values;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t tag = data[i++];
    if (tag & 0x80) {
      values.insert(values.end(), (tag & 0x7fu) * 3u + 1u, -9999.0f);
    } else if (i + 4 <= size) {
      float value;
      std::memcpy(&value, data + i, sizeof value);
      values.push_back(value);
      i += 4;
    } else {
      break;
    }
  }
  if (values.empty()) return 0;
  static encode::chunk_deflater deflater;
  check(deflater.fill_runs(values.data(), values.size()), values, "fill_runs");
  check(deflater.deflate(values.data(), values.size()), values, "deflate");
  return 0;
}
