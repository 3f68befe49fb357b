// make_sample: writes a model directory for demonstrations and benchmarks, a
// cell table file "Rng_Data.vkd" and a model output file of monthly blocks.
// The output is the same on every machine and with every compiler: it comes
// from integer hashing and integer arithmetic only.
//
//   make_sample <directory> [--workload <name>] [--file <name>]
//               [--years <first> <last>]

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct workload {
  std::string_view name;
  std::string_view summary;
  std::int32_t x_dim;
  std::int32_t y_dim;
  // Bounds and cell size as written into the cell table, so that the text is
  // exactly what a reader sees.
  std::string_view lower_x, lower_y, upper_x, upper_y, cell_size;
  std::int32_t first_year;
  std::int32_t last_year;
  std::int32_t layers;
  std::int32_t
      cell_count;  // cells picked from the window; the whole window when it equals its size
  // Cells at positions picked at random rather than in patches, listed in the
  // table in random order: the order of the cells tells nothing of their place.
  bool random_positions = false;
};

// A cell size of 1/12 rounds up in single precision, which would make the
// window 1079.99998... half-rows tall and cost a row; 0.0833333284 is the
// single just below 1/12 and keeps the window at 4320 by 2160. The same holds
// for 0.04, whose single lies below 0.04, on the regional grid.
constexpr workload workloads[] = {
    {"demo", "0.5-degree global grid, rangeland patches", 720, 360, "-180.0", "-90.0", "180.0",
     "90.0", "0.5", 2000, 2001, 2, 30000},
    {"global", "0.5-degree global grid, rangeland patches", 720, 360, "-180.0", "-90.0", "180.0",
     "90.0", "0.5", 2000, 2001, 2, 30000},
    // Grids of 300 kB, so that many years of them fit anywhere.
    {"small", "2-degree global grid, rangeland patches", 180, 90, "-180.0", "-90.0", "180.0",
     "90.0", "2.0", 2000, 2001, 2, 2000},
    {"max", "largest window, 1/12 degree, rangeland patches", 4320, 2160, "-180.0", "-90.0",
     "180.0", "90.0", "0.0833333284", 2000, 2000, 1, 200000},
    {"dense", "regional grid, every position a cell", 500, 400, "20.0", "-20.0", "40.0", "-4.0",
     "0.04", 2000, 2000, 1, 200000},
    {"max-random", "largest window, 1/12 degree, cells at random positions in random order", 4320,
     2160, "-180.0", "-90.0", "180.0", "90.0", "0.0833333284", 2000, 2000, 1, 200000, true},
    {"global-random", "0.5-degree global grid, cells at random positions in random order", 720, 360,
     "-180.0", "-90.0", "180.0", "90.0", "0.5", 2000, 2000, 1, 30000, true},
    {"dense-random", "regional grid, every position a cell, in random order", 500, 400, "20.0",
     "-20.0", "40.0", "-4.0", "0.04", 2000, 2000, 1, 200000, true},
};

// ---- Deterministic randomness -------------------------------------------
//
// Everything below is integer arithmetic; a value becomes a real only at the
// end, by one conversion and one division, both correctly rounded. No
// compiler or library can change a bit of it.

std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t hash_of(std::uint64_t seed, std::int64_t a, std::int64_t b = 0, std::int64_t c = 0) {
  std::uint64_t h = mix(seed);
  h = mix(h ^ static_cast<std::uint64_t>(a));
  h = mix(h ^ static_cast<std::uint64_t>(b));
  return mix(h ^ static_cast<std::uint64_t>(c));
}

constexpr std::int64_t one = 65536;  // fixed-point 1.0 of the noise

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// 3t^2 - 2t^3 in fixed point, t from 0 to one.
std::int64_t smooth(std::int64_t t) { return t * t / one * (3 * one - 2 * t) / one; }

std::int64_t blend(std::int64_t a, std::int64_t b, std::int64_t t) { return a + (b - a) * t / one; }

// Value noise: random heights (0 to one) at lattice points `spacing` apart,
// blended smoothly. Coordinates in millionths of a degree.
std::int64_t value_noise(std::int64_t x, std::int64_t y, std::int64_t spacing, std::uint64_t seed) {
  const std::int64_t ix = floor_div(x, spacing);
  const std::int64_t iy = floor_div(y, spacing);
  const std::int64_t tx = smooth((x - ix * spacing) * one / spacing);
  const std::int64_t ty = smooth((y - iy * spacing) * one / spacing);
  const auto height = [&](std::int64_t cx, std::int64_t cy) {
    return static_cast<std::int64_t>(hash_of(seed, cx, cy) >> 48);
  };
  return blend(blend(height(ix, iy), height(ix + 1, iy), tx),
               blend(height(ix, iy + 1), height(ix + 1, iy + 1), tx), ty);
}

// Four octaves of value noise, 0 to one, features about `degrees` across.
std::int64_t patchy(std::int64_t lon, std::int64_t lat, std::int64_t degrees, std::uint64_t seed) {
  std::int64_t sum = 0;
  std::int64_t spacing = degrees * 1000000;
  for (int octave = 0; octave < 4; ++octave) {
    sum +=
        (8 >> octave) * value_noise(lon, lat, spacing, seed + static_cast<std::uint64_t>(octave));
    spacing /= 2;
  }
  return sum / 15;
}

// ---- Geometry -------------------------------------------------------------

// Positions in millionths of a degree. The cell size is a fraction, so that
// the twelfth of a degree needs no rounding.
struct geometry {
  std::int64_t lower_x, upper_y, cell_numerator, cell_denominator;

  // Cell centres; row 1 is the first row of a grid file, its northern edge.
  std::int64_t longitude(std::int32_t column) const {
    return lower_x + floor_div((2 * column - 1) * cell_numerator, 2 * cell_denominator);
  }
  std::int64_t latitude(std::int32_t row) const {
    return upper_y - floor_div((2 * row - 1) * cell_numerator, 2 * cell_denominator);
  }
};

std::int64_t millionths(std::string_view degrees) {
  return std::llround(std::strtod(std::string(degrees).c_str(), nullptr) * 1e6);
}

geometry geometry_of(const workload& w) {
  // The nominal cell size: the width of the window over its column count.
  const std::int64_t width = millionths(w.upper_x) - millionths(w.lower_x);
  return {millionths(w.lower_x), millionths(w.upper_y), width, w.x_dim};
}

// The exporter reads the cell size as a single and works out half the
// window's width and height in double precision from the truncated bounds;
// checked here so that a workload's files agree with their own header.
bool window_matches(const workload& w) {
  const auto as_float = [](std::string_view text) {
    return std::strtof(std::string(text).c_str(), nullptr);
  };
  const double cell = as_float(w.cell_size);
  const auto half = [&](std::string_view lower, std::string_view upper) {
    const auto span = static_cast<std::int64_t>(std::trunc(as_float(upper))) -
                      static_cast<std::int64_t>(std::trunc(as_float(lower)));
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(span) / 2.0 / cell));
  };
  return 2 * half(w.lower_x, w.upper_x) == w.x_dim && 2 * half(w.lower_y, w.upper_y) == w.y_dim;
}

// ---- The rangeland mask ---------------------------------------------------

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// Rangelands favour the dry subtropics and mid-latitudes; none near the poles.
std::int64_t latitude_preference(std::int64_t lat) {
  const std::int64_t a = magnitude(lat);
  if (a > 68000000) return -10 * one;
  if (a < 12000000) return 10500 + a * 330 / 1000000;  // savanna
  if (a < 45000000) return 14418;                      // steppe and desert margins
  return 14418 - (a - 45000000) * 786 / 1000000;       // thinning towards the tundra
}

struct grid_cell {
  std::int32_t column;  // counted from 1
  std::int32_t row;     // counted from 1, row 1 the northern edge
};

// Positions picked at random (every position when the count covers the
// window), listed in random order.
std::vector<grid_cell> pick_random_cells(const workload& w) {
  const std::int64_t positions = static_cast<std::int64_t>(w.x_dim) * w.y_dim;
  struct scored {
    std::uint64_t score;
    std::uint32_t index;
  };
  std::vector<scored> all(static_cast<std::size_t>(positions));
  for (std::int64_t i = 0; i < positions; ++i) {
    all[static_cast<std::size_t>(i)] = {hash_of(71, i), static_cast<std::uint32_t>(i)};
  }
  const auto before = [](const scored& a, const scored& b) {
    return a.score != b.score ? a.score < b.score : a.index < b.index;
  };
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(w.cell_count, positions));
  if (count < all.size()) {
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count), all.end(),
                     before);
    all.resize(count);
  }
  // The table's order: a second hash of the position.
  for (scored& s : all) s.score = hash_of(73, s.index);
  std::sort(all.begin(), all.end(), before);
  std::vector<grid_cell> cells;
  cells.reserve(all.size());
  for (const scored& s : all) {
    cells.push_back({static_cast<std::int32_t>(s.index % static_cast<std::uint32_t>(w.x_dim)) + 1,
                     static_cast<std::int32_t>(s.index / static_cast<std::uint32_t>(w.x_dim)) + 1});
  }
  return cells;
}

// The cells of the table in row order, north to south, west to east within a
// row: the `cell_count` most rangeland-like positions, or every position.
std::vector<grid_cell> pick_cells(const workload& w, const geometry& g) {
  if (w.random_positions) return pick_random_cells(w);
  const std::int64_t positions = static_cast<std::int64_t>(w.x_dim) * w.y_dim;
  std::vector<grid_cell> cells;
  if (w.cell_count >= positions) {
    cells.reserve(static_cast<std::size_t>(positions));
    for (std::int32_t row = 1; row <= w.y_dim; ++row)
      for (std::int32_t column = 1; column <= w.x_dim; ++column) cells.push_back({column, row});
    return cells;
  }
  struct scored {
    std::int32_t score;
    std::uint32_t index;
  };
  std::vector<scored> all(static_cast<std::size_t>(positions));
  for (std::int32_t row = 1; row <= w.y_dim; ++row) {
    const std::int64_t lat = g.latitude(row);
    const std::int64_t preference = latitude_preference(lat);
    for (std::int32_t column = 1; column <= w.x_dim; ++column) {
      const std::int64_t score = patchy(g.longitude(column), lat, 14, 11) + preference;
      const auto index =
          static_cast<std::uint32_t>((row - 1) * static_cast<std::int64_t>(w.x_dim) + column - 1);
      all[index] = {static_cast<std::int32_t>(score), index};
    }
  }
  const auto better = [](const scored& a, const scored& b) {
    return a.score != b.score ? a.score > b.score : a.index < b.index;
  };
  std::nth_element(all.begin(), all.begin() + w.cell_count, all.end(), better);
  all.resize(static_cast<std::size_t>(w.cell_count));
  std::sort(all.begin(), all.end(),
            [](const scored& a, const scored& b) { return a.index < b.index; });
  cells.reserve(all.size());
  for (const scored& s : all) {
    cells.push_back({static_cast<std::int32_t>(s.index % static_cast<std::uint32_t>(w.x_dim)) + 1,
                     static_cast<std::int32_t>(s.index / static_cast<std::uint32_t>(w.x_dim)) + 1});
  }
  return cells;
}

// ---- Monthly values -------------------------------------------------------

// Growth through a northern year, January to December, in thousandths; the
// south runs six months behind, and the tropics flatten towards an even year.
constexpr std::int64_t northern_season[12] = {50,   80,  200, 450, 750, 950,
                                              1000, 900, 650, 350, 150, 60};

std::int64_t season(std::int32_t month, std::int64_t lat) {
  const int index = lat >= 0 ? month - 1 : (month + 5) % 12;
  const std::int64_t a = magnitude(lat);
  const std::int64_t strength = a >= 25000000 ? 1000 : a / 25000;  // thousandths
  return (550 * (1000 - strength) + northern_season[index] * strength) / 1000;
}

struct cell_traits {
  std::int64_t productivity;  // 0 (desert) to one
  std::int64_t lat;
};

// Layer 1 looks like green biomass in g/m2, layer 2 like a cover fraction,
// further layers like scaled copies of the first. Dry cells in their dormant
// season are exactly zero.
float monthly_value(const cell_traits& t, std::int64_t cell, std::int32_t year, std::int32_t month,
                    std::int32_t layer) {
  const std::int64_t s = season(month, t.lat);
  if (t.productivity < 14418 && s < 300) return 0.0f;
  const auto year_factor = static_cast<std::int64_t>(850 + hash_of(101, cell, year) % 301);
  const auto month_factor =
      static_cast<std::int64_t>(950 + hash_of(103, cell, year * 16 + month, layer) % 101);
  const std::int64_t growth = t.productivity * s * year_factor * month_factor;
  const std::int64_t full = one * 1000 * 1000 * 1000;  // growth of 1.0
  if (layer == 2)
    return growth >= full ? 1.0f : static_cast<float>(static_cast<double>(growth) / full);
  const std::int64_t scale = layer == 1 ? 1 : layer;
  return static_cast<float>(static_cast<double>(650 * growth) / static_cast<double>(full * scale));
}

// ---- Files ----------------------------------------------------------------

void put_float(std::vector<unsigned char>& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<unsigned char>(bits >> shift));
}

std::int32_t zone_of(const grid_cell& c, const workload& w) {
  return 1 + (c.column - 1) * 12 / w.x_dim;
}

std::int32_t range_type_of(const grid_cell& c, const geometry& g) {
  return 1 + static_cast<std::int32_t>(patchy(g.longitude(c.column), g.latitude(c.row), 6, 29) * 6 /
                                       one);
}

bool write_cell_table(const std::filesystem::path& path, const workload& w, const geometry& g,
                      const std::vector<grid_cell>& cells) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << cells.size() << ' ' << w.x_dim << ' ' << w.y_dim << ' ' << w.lower_x << ' ' << w.lower_y
      << ' ' << w.upper_x << ' ' << w.upper_y << ' ' << w.cell_size << ' ' << w.first_year << ' '
      << w.last_year << '\n';
  std::int64_t number = 0;
  for (const grid_cell& c : cells) {
    const std::int32_t range_type = std::clamp(range_type_of(c, g), 1, 6);
    out << ++number << ' ' << zone_of(c, w) << ' ' << c.column << ' ' << c.row << ' ' << range_type
        << '\n';
  }
  out.close();
  return static_cast<bool>(out);
}

// Blocks by year, month 1 to 12, layer 1 to L: count, year and month as
// singles, then one value per cell in table order.
bool write_model_output(const std::filesystem::path& path, const workload& w, const geometry& g,
                        const std::vector<grid_cell>& cells, std::int64_t& bytes) {
  std::vector<cell_traits> traits;
  traits.reserve(cells.size());
  for (const grid_cell& c : cells) {
    const std::int64_t lat = g.latitude(c.row);
    traits.push_back({patchy(g.longitude(c.column), lat, 5, 47), lat});
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<unsigned char> block;
  block.reserve((cells.size() + 3) * 4);
  bytes = 0;
  for (std::int32_t year = w.first_year; year <= w.last_year; ++year) {
    for (std::int32_t month = 1; month <= 12; ++month) {
      for (std::int32_t layer = 1; layer <= w.layers; ++layer) {
        block.clear();
        put_float(block, static_cast<float>(cells.size()));
        put_float(block, static_cast<float>(year));
        put_float(block, static_cast<float>(month));
        for (std::size_t i = 0; i < cells.size(); ++i) {
          put_float(block,
                    monthly_value(traits[i], static_cast<std::int64_t>(i) + 1, year, month, layer));
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size()));
        bytes += static_cast<std::int64_t>(block.size());
      }
    }
  }
  out.close();
  return static_cast<bool>(out);
}

// ---- Command line -----------------------------------------------------------

int usage(std::string_view problem) {
  std::cerr << "make_sample: " << problem << "\n"
            << "usage: make_sample <directory> [--workload <name>] "
               "[--file <name>]\n"
            << "                   [--years <first> <last>]\n"
            << "workloads (--years replaces their years; a year's blocks are the same\n"
            << "whatever the other years):\n";
  for (const workload& w : workloads) {
    std::cerr << "  " << w.name << ": " << w.summary << ", " << w.x_dim << " x " << w.y_dim << ", "
              << w.cell_count << " cells, " << (w.last_year - w.first_year + 1) * 12 * w.layers
              << " grids\n";
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory;
  std::string_view workload_name = "demo";
  std::string file_name = "sample.bin";
  std::string_view years[2];
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--years" && i + 2 < argc) {
      years[0] = argv[++i];
      years[1] = argv[++i];
    } else if (argument == "--workload" && i + 1 < argc) {
      workload_name = argv[++i];
    } else if (argument == "--file" && i + 1 < argc) {
      file_name = argv[++i];
    } else if (argument == "-h" || argument == "--help") {
      usage("writes a model directory: Rng_Data.vkd and a model output file");
      return 0;
    } else if (!argument.empty() && argument[0] != '-' && directory.empty()) {
      directory = argument;
    } else {
      return usage("unexpected argument: " + std::string(argument));
    }
  }
  if (directory.empty()) return usage("no directory given");
  const workload* chosen = nullptr;
  for (const workload& w : workloads) {
    if (w.name == workload_name) chosen = &w;
  }
  if (chosen == nullptr) return usage("unknown workload: " + std::string(workload_name));
  if (!window_matches(*chosen))
    return usage("internal: the window of this workload does not match its size");

  workload w = *chosen;
  if (!years[0].empty()) {
    std::int32_t* const ends[2] = {&w.first_year, &w.last_year};
    for (int k = 0; k < 2; ++k) {
      // rangeasc reads a year from at most four characters.
      const auto [end, problem] =
          std::from_chars(years[k].data(), years[k].data() + years[k].size(), *ends[k]);
      if (problem != std::errc() || end != years[k].data() + years[k].size() || *ends[k] < 1 ||
          *ends[k] > 9999) {
        return usage("not a year from 1 to 9999: " + std::string(years[k]));
      }
    }
    if (w.first_year > w.last_year) return usage("the first year comes after the last");
  }
  const std::filesystem::path dir(directory);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::cerr << "make_sample: cannot create " << dir.string() << ": " << error.message() << "\n";
    return 1;
  }
  const geometry g = geometry_of(w);
  const std::vector<grid_cell> cells = pick_cells(w, g);
  const auto table_path = dir / "Rng_Data.vkd";
  const auto output_path = dir / file_name;
  std::int64_t bytes = 0;
  if (!write_cell_table(table_path, w, g, cells)) {
    std::cerr << "make_sample: cannot write " << table_path.string() << "\n";
    return 1;
  }
  if (!write_model_output(output_path, w, g, cells, bytes)) {
    std::cerr << "make_sample: cannot write " << output_path.string() << "\n";
    return 1;
  }
  const std::int32_t grids = (w.last_year - w.first_year + 1) * 12 * w.layers;
  std::cout << "make_sample: " << w.name << " workload: " << table_path.string() << " ("
            << cells.size() << " cells on " << w.x_dim << " x " << w.y_dim << ") and "
            << output_path.string() << " (" << grids << " blocks, " << bytes << " bytes)\n"
            << "export with: rangeasc " << dir.string() << "/ " << file_name << " <output root> "
            << w.first_year << ' ' << w.last_year << ' ' << w.layers << "\n";
  return 0;
}
