// Every chunk the cube writes inflates, with stock zlib, to the chunk's bytes:
// both the fast path for mostly-fill chunks and libdeflate's, on chunks made
// to reach the corners of the format (match lengths around 258, codes that
// Huffman's construction would make longer than 15 bits).
#include "encode/chunk_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float fill = -9999.0f;

std::vector<unsigned char> bytes_of(const std::vector<float>& values) {
  std::vector<unsigned char> bytes(values.size() * sizeof(float));
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

std::vector<unsigned char> inflated(std::span<const unsigned char> stream, std::size_t expected) {
  std::vector<unsigned char> bytes(expected + 16);
  uLongf size = bytes.size();
  const int status = uncompress(bytes.data(), &size, stream.data(), stream.size());
  EXPECT_EQ(status, Z_OK);
  bytes.resize(status == Z_OK ? size : 0);
  return bytes;
}

float from_bits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

struct chunk_case {
  std::string name;
  std::vector<float> values;
};

std::vector<chunk_case> chunk_cases() {
  std::vector<chunk_case> cases;
  cases.push_back({"one value", {1.5f}});
  cases.push_back({"one fill value", {fill}});
  cases.push_back({"a value among fills", {fill, fill, 2.0f, fill, fill, fill}});
  // Runs of every length up to 200 values, so that the copies of a run reach
  // 258 bytes and every remainder beside it.
  std::vector<float> runs;
  for (int length = 1; length <= 200; ++length) {
    runs.push_back(static_cast<float>(length));
    runs.insert(runs.end(), static_cast<std::size_t>(length), fill);
  }
  cases.push_back({"runs of every length", runs});
  std::vector<float> sparse(1024 * 1024, fill);
  sparse[777] = 0.25f;
  sparse[sparse.size() - 1] = -0.0f;
  cases.push_back({"two values in a 1024 by 1024 chunk", sparse});
  // Value bytes and fill bytes mixed, as a random grid of cells lays them out.
  std::vector<float> mixed;
  std::uint32_t state = 27;
  for (int i = 0; i < 300000; ++i) {
    state = state * 1664525u + 1013904223u;
    mixed.push_back(state % 8 == 0 ? from_bits(state) : fill);
  }
  cases.push_back({"random cells", mixed});
  std::vector<float> dense;
  for (int i = 0; i < 100000; ++i) dense.push_back(static_cast<float>(i) * 0.37f);
  cases.push_back({"every position a cell", dense});
  cases.push_back({"patterns next to the fill value's",
                   {fill, from_bits(0x1C3C00C6u), fill, from_bits(0xC61C3C01u), fill, fill,
                    std::numeric_limits<float>::quiet_NaN(), fill, from_bits(0u), from_bits(0u)}});
  // Bytes counted as Fibonacci numbers: Huffman's construction gives the
  // rarest codes of more than 15 bits, which the encoder must cut back.
  std::vector<float> skewed(70000, fill);
  std::size_t at = 0;
  std::uint64_t a = 1;
  std::uint64_t b = 1;
  for (unsigned byte = 1; byte <= 24; ++byte) {
    for (std::uint64_t k = 0; k < a && at < skewed.size(); k += 4, at += 2) {
      skewed[at] = from_bits(byte * 0x01010101u);
    }
    const std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  cases.push_back({"Fibonacci byte counts", skewed});
  return cases;
}

TEST(ChunkDeflate, EveryChunkInflatesToItsBytes) {
  encode::chunk_deflater deflater;
  for (const chunk_case& chunk : chunk_cases()) {
    SCOPED_TRACE(chunk.name);
    const std::vector<unsigned char> expected = bytes_of(chunk.values);
    EXPECT_EQ(
        inflated(deflater.fill_runs(chunk.values.data(), chunk.values.size()), expected.size()),
        expected);
    EXPECT_EQ(inflated(deflater.deflate(chunk.values.data(), chunk.values.size()), expected.size()),
              expected);
  }
}

std::vector<unsigned char> stream_of(std::span<const unsigned char> stream) {
  return {stream.begin(), stream.end()};
}

// A chunk takes the fill-run path exactly when at least half its values are
// the fill value, wherever they lie: the path decides the stream's bytes.
TEST(ChunkDeflate, FillRunsTakeTheChunksThatAreAtLeastHalfFill) {
  encode::chunk_deflater deflater;
  const std::vector<float> dense = {1.5f, 2.5f, 1.5f, 2.5f, 1.5f, 2.5f, 1.5f, 2.5f};
  if (stream_of(deflater.deflate(dense.data(), dense.size())) ==
      stream_of(deflater.fill_runs(dense.data(), dense.size()))) {
    GTEST_SKIP() << "a build without libdeflate sends every chunk through the fill runs";
  }
  for (const std::size_t count :
       {std::size_t{7}, std::size_t{8}, std::size_t{2049}, std::size_t{4096}, std::size_t{5000}}) {
    const std::size_t half = (count + 1) / 2;  // the fewest fills that make half
    for (const std::size_t fills : {half - 1, half}) {
      for (const bool fills_first : {true, false}) {
        SCOPED_TRACE(std::to_string(fills) + " fills of " + std::to_string(count) +
                     (fills_first ? ", first" : ", last"));
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) {
          const bool is_fill = fills_first ? i < fills : i >= count - fills;
          // Two values in turn: the general compressor copies them at a
          // distance of 8 bytes, where the fill runs send literals.
          values[i] = is_fill ? fill : (i % 2 == 0 ? 1.5f : 2.5f);
        }
        const bool through_runs = stream_of(deflater.deflate(values.data(), count)) ==
                                  stream_of(deflater.fill_runs(values.data(), count));
        EXPECT_EQ(through_runs, fills == half);
      }
    }
  }
}

// The same chunk gives the same stream, whatever came before it.
TEST(ChunkDeflate, SameChunkGivesTheSameStream) {
  const std::vector<chunk_case> cases = chunk_cases();
  encode::chunk_deflater first;
  encode::chunk_deflater second;
  const chunk_case& chunk = cases[5];
  const auto once = first.deflate(chunk.values.data(), chunk.values.size());
  const std::vector<unsigned char> kept(once.begin(), once.end());
  second.deflate(cases[3].values.data(), cases[3].values.size());
  const auto again = second.deflate(chunk.values.data(), chunk.values.size());
  EXPECT_EQ(std::vector<unsigned char>(again.begin(), again.end()), kept);
}

}  // namespace
