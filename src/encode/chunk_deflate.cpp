#include "encode/chunk_deflate.h"

#if RANGEASC_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace encode {

namespace {

#if RANGEASC_LIBDEFLATE
// The fastest level: on the cube's chunks it keeps the file within a few
// per cent of the size of zlib's level 1 at a fraction of the time.
constexpr int deflate_level = 1;
#endif

// ---- Deflate's alphabets (RFC 1951, 3.2.5) ---------------------------------

constexpr int end_of_block = 256;
constexpr int literal_length_symbols = 286;
constexpr int distance_symbols = 30;
constexpr int code_length_symbols = 19;
constexpr int longest_code = 15;
constexpr int longest_code_length_code = 7;
constexpr int longest_match = 258;
// Distance 4, the one this encoder uses: the value just before.
constexpr int distance_four_symbol = 3;

// The length symbol of each match length (3 to 258), its extra bits and
// their value, derived from the table of RFC 1951: symbols 257 to 284 cover
// 3 + their base with 0 to 5 extra bits, 285 is 258 alone.
struct length_code {
  std::uint16_t symbol;
  std::uint8_t extra_bits;
  std::uint8_t extra;
};
constexpr std::array<length_code, longest_match + 1> make_length_codes() {
  std::array<length_code, longest_match + 1> codes{};
  int length = 3;
  for (int symbol = 257; symbol < 285; ++symbol) {
    const int index = symbol - 257;
    const int extra_bits = index < 8 ? 0 : index / 4 - 1;
    for (int extra = 0; extra < (1 << extra_bits); ++extra, ++length) {
      codes[length] = {static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(extra_bits),
                       static_cast<std::uint8_t>(extra)};
    }
  }
  codes[longest_match] = {285, 0, 0};
  return codes;
}
constexpr std::array<length_code, longest_match + 1> length_codes = make_length_codes();
static_assert(length_codes[3].symbol == 257 && length_codes[10].symbol == 264);
static_assert(length_codes[11].symbol == 265 && length_codes[11].extra_bits == 1);
static_assert(length_codes[257].symbol == 284 && length_codes[257].extra == 30);

// The order in which the code-length code's lengths are sent.
constexpr int code_length_order[code_length_symbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// ---- Huffman codes ---------------------------------------------------------

// Lengths of a complete prefix code for the counts, none longer than
// longest: Huffman's construction, then lengths beyond the limit cut and the
// code made complete again by lengthening (or shortening) the symbols that
// cost least. A lone symbol gets a partner, as zlib's inflate asks of every
// code but the distances'.
void code_lengths(const std::uint32_t* counts, int symbols, int longest, std::uint8_t* lengths) {
  std::fill(lengths, lengths + symbols, 0);
  struct node {
    std::uint64_t weight;
    int parent;
  };
  std::array<node, 2 * literal_length_symbols> nodes{};
  std::array<int, literal_length_symbols> leaves{};
  int used = 0;
  for (int s = 0; s < symbols; ++s) {
    if (counts[s] != 0) leaves[used++] = s;
  }
  if (used == 0) return;
  if (used == 1) {
    lengths[leaves[0]] = 1;
    lengths[leaves[0] == 0 ? 1 : 0] = 1;
    return;
  }
  // Leaves by weight (ties by symbol, so that every host builds the same
  // code), then the two-queue construction: merged nodes come in order.
  std::sort(leaves.begin(), leaves.begin() + used, [counts](int a, int b) {
    return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
  });
  for (int i = 0; i < used; ++i) nodes[i] = {counts[leaves[i]], -1};
  int next_leaf = 0;
  int next_merged = used;
  int made = used;
  const auto take = [&]() {
    if (next_leaf < used &&
        (next_merged == made || nodes[next_leaf].weight <= nodes[next_merged].weight)) {
      return next_leaf++;
    }
    return next_merged++;
  };
  while (made < 2 * used - 1) {
    const int a = take();
    const int b = take();
    nodes[made] = {nodes[a].weight + nodes[b].weight, -1};
    nodes[a].parent = made;
    nodes[b].parent = made;
    ++made;
  }
  // Depths from the root down: a parent always comes after its children.
  std::array<int, 2 * literal_length_symbols> depth{};
  depth[made - 1] = 0;
  for (int i = made - 2; i >= 0; --i) depth[i] = depth[nodes[i].parent] + 1;
  // The Kraft sum in units of 2^-longest; a complete code sums to 1 << longest.
  std::int64_t kraft = 0;
  for (int i = 0; i < used; ++i) {
    const int length = std::min(depth[i], longest);
    lengths[leaves[i]] = static_cast<std::uint8_t>(length);
    kraft += std::int64_t{1} << (longest - length);
  }
  const std::int64_t whole = std::int64_t{1} << longest;
  // Over-full after the cut: lengthen the longest codes below the limit,
  // the rarest symbols first (leaves run from rarest to commonest).
  while (kraft > whole) {
    int pick = -1;
    for (int i = 0; i < used; ++i) {
      const int length = lengths[leaves[i]];
      if (length < longest && (pick < 0 || length > lengths[leaves[pick]])) pick = i;
    }
    kraft -= std::int64_t{1} << (longest - lengths[leaves[pick]] - 1);
    ++lengths[leaves[pick]];
  }
  // Room left: shorten the commonest symbol whose gain still fits.
  while (kraft < whole) {
    int pick = -1;
    for (int i = used - 1; i >= 0; --i) {
      const int length = lengths[leaves[i]];
      if (length > 1 && (std::int64_t{1} << (longest - length)) <= whole - kraft &&
          (pick < 0 || length > lengths[leaves[pick]])) {
        pick = i;
      }
    }
    kraft += std::int64_t{1} << (longest - lengths[leaves[pick]]);
    --lengths[leaves[pick]];
  }
}

// Canonical codes for the lengths (RFC 1951, 3.2.2), bit-reversed for a
// writer that sends the least significant bit first.
void canonical_codes(const std::uint8_t* lengths, int symbols, std::uint16_t* codes) {
  int per_length[longest_code + 1] = {};
  for (int s = 0; s < symbols; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  int next[longest_code + 2] = {};
  int code = 0;
  for (int length = 1; length <= longest_code; ++length) {
    code = (code + per_length[length - 1]) << 1;
    next[length] = code;
  }
  for (int s = 0; s < symbols; ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    int value = next[length]++;
    int reversed = 0;
    for (int b = 0; b < length; ++b, value >>= 1) reversed = (reversed << 1) | (value & 1);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

// Bits to bytes, least significant first, into a buffer the caller sized.
class bit_writer {
 public:
  explicit bit_writer(unsigned char* out) : out_(out) {}
  void put(std::uint32_t bits, int count) {
    pending_ |= std::uint64_t{bits} << filled_;
    filled_ += count;
    if (filled_ >= 32) {
      const auto low = static_cast<std::uint32_t>(pending_);
      for (int b = 0; b < 4; ++b) *out_++ = static_cast<unsigned char>(low >> (8 * b));
      pending_ >>= 32;
      filled_ -= 32;
    }
  }
  unsigned char* finish() {
    while (filled_ > 0) {
      *out_++ = static_cast<unsigned char>(pending_);
      pending_ >>= 8;
      filled_ -= 8;
    }
    return out_;
  }

 private:
  unsigned char* out_;
  std::uint64_t pending_ = 0;
  int filled_ = 0;
};

// The matches that copy a run of the fill value after its first value:
// lengths of at most 258 bytes, none shorter than 3.
template <typename Match>
void run_matches(std::size_t fills, Match match) {
  std::size_t left = (fills - 1) * 4;
  while (left > 0) {
    std::size_t length = std::min<std::size_t>(left, longest_match);
    if (left - length != 0 && left - length < 3) length = left - 3;
    match(static_cast<int>(length));
    left -= length;
  }
}

// Adler-32 (RFC 1950, 9): two sums modulo 65521, taken at the latest every
// 5552 bytes, before the larger sum could pass 32 bits.
std::uint32_t adler32(const void* data, std::size_t size) {
#if RANGEASC_LIBDEFLATE
  return libdeflate_adler32(1, data, size);
#else
  constexpr std::uint32_t modulus = 65521;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t low = 1;
  std::uint32_t high = 0;
  while (size > 0) {
    const std::size_t piece = std::min<std::size_t>(size, 5552);
    for (std::size_t i = 0; i < piece; ++i) {
      low += bytes[i];
      high += low;
    }
    low %= modulus;
    high %= modulus;
    bytes += piece;
    size -= piece;
  }
  return high << 16 | low;
#endif
}

std::uint32_t bits_of(const float* value) {
  std::uint32_t bits;
  std::memcpy(&bits, value, sizeof bits);
  return bits;
}

// Whether at least half the values are the fill value: counted a piece at a
// time, a loop the compiler turns into vector compares, and no further than
// the answer is certain.
bool mostly_fill(const float* values, std::size_t count) {
  constexpr std::size_t piece = 1024;
  const std::size_t needed = (count + 1) / 2;  // fills * 2 >= count
  std::size_t fills = 0;
  for (std::size_t start = 0; start < count; start += piece) {
    const std::size_t end = std::min(count, start + piece);
    std::uint32_t same = 0;
    for (std::size_t i = start; i < end; ++i) {
      same += bits_of(&values[i]) == chunk_deflater::fill_bits ? 1 : 0;
    }
    fills += same;
    if (fills >= needed) return true;
    if (fills + (count - end) < needed) return false;
  }
  return fills >= needed;
}

}  // namespace

#if RANGEASC_LIBDEFLATE
chunk_deflater::chunk_deflater() : compressor_(libdeflate_alloc_compressor(deflate_level)) {
  if (compressor_ == nullptr) throw std::bad_alloc();
}

chunk_deflater::~chunk_deflater() { libdeflate_free_compressor(compressor_); }
#else
chunk_deflater::chunk_deflater() = default;
chunk_deflater::~chunk_deflater() = default;
#endif

std::span<const unsigned char> chunk_deflater::deflate(const float* values, std::size_t count) {
#if RANGEASC_LIBDEFLATE
  if (mostly_fill(values, count)) return fill_runs(values, count);
  const std::size_t bytes = count * sizeof(float);
  // Grown only: growing clears the room, which each chunk would pay again.
  stream_.resize(std::max(stream_.size(), libdeflate_zlib_compress_bound(compressor_, bytes)));
  const std::size_t written =
      libdeflate_zlib_compress(compressor_, values, bytes, stream_.data(), stream_.size());
  return {stream_.data(), written};
#else
  return fill_runs(values, count);
#endif
}

std::span<const unsigned char> chunk_deflater::fill_runs(const float* values, std::size_t count) {
  // The chunk as deflate's symbols: each value that is not the fill value
  // as its four bytes; each run of the fill value as its first value's bytes
  // and matches at distance 4 for the rest.
  std::uint32_t literal_counts[literal_length_symbols] = {};
  std::uint32_t distance_counts[distance_symbols] = {};
  runs_.clear();
  for (std::size_t i = 0; i < count;) {
    const std::uint32_t bits = bits_of(&values[i]);
    if (bits != fill_bits) {
      for (int b = 0; b < 4; ++b) ++literal_counts[(bits >> (8 * b)) & 0xff];
      ++i;
      continue;
    }
    // Two values at a time while both are the fill value, then one.
    constexpr std::uint64_t fill_pair = std::uint64_t{fill_bits} << 32 | fill_bits;
    std::size_t end = i + 1;
    for (std::uint64_t pair; end + 2 <= count; end += 2) {
      std::memcpy(&pair, &values[end], sizeof pair);
      if (pair != fill_pair) break;
    }
    while (end < count && bits_of(&values[end]) == fill_bits) ++end;
    runs_.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i)});
    run_matches(end - i, [&](int length) {
      ++literal_counts[length_codes[length].symbol];
      ++distance_counts[distance_four_symbol];
    });
    i = end;
  }
  for (int b = 0; b < 4; ++b) literal_counts[(fill_bits >> (8 * b)) & 0xff] += runs_.size();
  literal_counts[end_of_block] = 1;

  // Both codes' lengths, sent as one sequence in the code-length alphabet.
  std::uint8_t lengths[literal_length_symbols + distance_symbols];
  code_lengths(literal_counts, literal_length_symbols, longest_code, lengths);
  code_lengths(distance_counts, distance_symbols, longest_code, lengths + literal_length_symbols);
  int literal_codes = literal_length_symbols;
  while (literal_codes > 257 && lengths[literal_codes - 1] == 0) --literal_codes;
  int distance_codes = distance_symbols;
  while (distance_codes > 1 && lengths[literal_length_symbols + distance_codes - 1] == 0) {
    --distance_codes;
  }
  std::uint8_t sent[literal_length_symbols + distance_symbols];
  std::copy(lengths, lengths + literal_codes, sent);
  std::copy(lengths + literal_length_symbols, lengths + literal_length_symbols + distance_codes,
            sent + literal_codes);
  const int sent_count = literal_codes + distance_codes;

  // Runs of equal lengths as symbols 16 (repeat the last, 3 to 6), 17 (zeros,
  // 3 to 10) and 18 (zeros, 11 to 138).
  struct run_symbol {
    std::uint8_t symbol;
    std::uint8_t extra;
  };
  run_symbol runs[literal_length_symbols + distance_symbols];
  int run_count = 0;
  std::uint32_t run_counts[code_length_symbols] = {};
  for (int i = 0; i < sent_count;) {
    const std::uint8_t length = sent[i];
    int same = 1;
    while (i + same < sent_count && sent[i + same] == length) ++same;
    i += same;
    if (length == 0) {
      while (same >= 11) {
        const int take = std::min(same, 138);
        runs[run_count++] = {18, static_cast<std::uint8_t>(take - 11)};
        same -= take;
      }
      if (same >= 3) {
        runs[run_count++] = {17, static_cast<std::uint8_t>(same - 3)};
        same = 0;
      }
    } else {
      runs[run_count++] = {length, 0};
      --same;
      while (same >= 3) {
        const int take = std::min(same, 6);
        runs[run_count++] = {16, static_cast<std::uint8_t>(take - 3)};
        same -= take;
      }
    }
    for (; same > 0; --same) runs[run_count++] = {length, 0};
  }
  for (int r = 0; r < run_count; ++r) ++run_counts[runs[r].symbol];
  std::uint8_t run_lengths[code_length_symbols];
  code_lengths(run_counts, code_length_symbols, longest_code_length_code, run_lengths);
  int order_count = code_length_symbols;
  while (order_count > 4 && run_lengths[code_length_order[order_count - 1]] == 0) --order_count;

  std::uint16_t literal_bits[literal_length_symbols] = {};
  std::uint16_t distance_bits[distance_symbols] = {};
  std::uint16_t run_bits[code_length_symbols] = {};
  canonical_codes(lengths, literal_length_symbols, literal_bits);
  canonical_codes(lengths + literal_length_symbols, distance_symbols, distance_bits);
  canonical_codes(run_lengths, code_length_symbols, run_bits);

  // At most 15 bits for each of four literals per value, and the header.
  stream_.resize(std::max(stream_.size(), count * 8 + 1024));
  unsigned char* out = stream_.data();
  // zlib's header: deflate with a 32 KiB window, the fastest level.
  *out++ = 0x78;
  *out++ = 0x01;
  bit_writer bits(out);
  bits.put(1, 1);  // the last block
  bits.put(2, 2);  // dynamic Huffman codes
  bits.put(static_cast<std::uint32_t>(literal_codes - 257), 5);
  bits.put(static_cast<std::uint32_t>(distance_codes - 1), 5);
  bits.put(static_cast<std::uint32_t>(order_count - 4), 4);
  for (int i = 0; i < order_count; ++i) bits.put(run_lengths[code_length_order[i]], 3);
  static constexpr int run_extra_bits[3] = {2, 3, 7};
  for (int r = 0; r < run_count; ++r) {
    const int symbol = runs[r].symbol;
    bits.put(run_bits[symbol], run_lengths[symbol]);
    if (symbol >= 16) bits.put(runs[r].extra, run_extra_bits[symbol - 16]);
  }
  const std::uint32_t match_distance = distance_bits[distance_four_symbol];
  const int match_distance_length = lengths[literal_length_symbols + distance_four_symbol];
  // A value's four literals as two pieces of at most 30 bits.
  const auto put_value = [&](std::uint32_t value) {
    for (int half = 0; half < 2; ++half, value >>= 16) {
      const unsigned low = value & 0xff;
      const unsigned high = (value >> 8) & 0xff;
      bits.put(literal_bits[low] | std::uint32_t{literal_bits[high]} << lengths[low],
               lengths[low] + lengths[high]);
    }
  };
  const auto put_match = [&](int length) {
    const length_code& code = length_codes[length];
    bits.put(literal_bits[code.symbol], lengths[code.symbol]);
    if (code.extra_bits != 0) bits.put(code.extra, code.extra_bits);
    bits.put(match_distance, match_distance_length);
  };
  std::size_t next = 0;
  for (const fill_run& run : runs_) {
    for (; next < run.start; ++next) put_value(bits_of(&values[next]));
    put_value(fill_bits);
    run_matches(run.fills, put_match);
    next = run.start + run.fills;
  }
  for (; next < count; ++next) put_value(bits_of(&values[next]));
  bits.put(literal_bits[end_of_block], lengths[end_of_block]);
  out = bits.finish();
  // Adler-32 of the chunk's bytes, most significant byte first.
  const std::uint32_t adler = adler32(values, count * sizeof(float));
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<unsigned char>(adler >> shift);
  return {stream_.data(), static_cast<std::size_t>(out - stream_.data())};
}

}  // namespace encode
