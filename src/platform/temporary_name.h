// The names of the temporaries an output is written under beside its file:
// "." + the file's name + ".rangeasc-" + 16 lower-case hexadecimal digits +
// ".partial". The same on every host; the host brings the random number and
// lists the directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The temporary's name for target_name (a name, not a path), its digits
// taken from random.
std::string temporary_name(std::string_view target_name, std::uint64_t random);

// Whether name is the name of one of target_name's temporaries, of any run.
bool is_temporary_of(std::string_view name, std::string_view target_name);

}  // namespace platform
