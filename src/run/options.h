// The options given among the six arguments, each defined once as a row of a table
// (base/option_definition.h): the run's own and every output's. The parser,
// the usage text and the "unknown option" line all come from the tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/option_definition.h"
#include "base/run_settings.h"

// Reads the options from arguments[6] on into state: the six arguments come
// first in arguments, the options in the order given after them. Arguments
// from literal_from on followed "--" and are never options, whatever they
// spell. Returns the error-stream lines of the options that cannot be used;
// empty when all can.
std::string read_options(run_settings& state, const std::vector<std::string>& arguments,
                         std::size_t literal_from);

// The option whose name is typed, if any.
const option_definition* find_option(std::string_view typed);

// Every option row, the run's own and every output's, in the usage text's
// order: for the checks that the documents and the models know each one.
std::vector<const option_definition*> every_option();

// "[--plain-header]", "[--prj FILE]", ...: one piece per option, for the
// synopsis.
std::vector<std::string> options_synopsis();
// The options' part of the usage text: one entry per option.
std::string options_help();
