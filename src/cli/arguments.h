// The command line of one quavin command, read against the options it takes.
// Every command reads its arguments here, so that a wrong one is reported the
// same way everywhere, naming it ("unknown option --bogus").
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quavin::cli {

// A command line that does not fit the command's usage. what() names the
// argument that was wrong; the tool prints it after the command's usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string_view name;  // "--section"
    bool takesValue = false;
    bool repeatable = false;
};

struct Arguments {
    std::vector<std::string> positionals;                      // in order ("-" is one)
    std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for a flag)

    bool has(std::string_view name) const;
    // The value of an option given at most once; nothing when it is absent.
    std::optional<std::string> value(std::string_view name) const;
};

// Throws UsageError naming the first argument that is not UTF-8 text (by its
// place: its bytes may not print), and the byte that is not.
void requireUtf8(const std::vector<std::string>& args);

// Splits args into options and positional arguments. Throws UsageError for an
// argument that is not UTF-8 text, an option not in specs, a missing or empty value, or an option
// given twice that is not repeatable.
Arguments parseArguments(const std::vector<std::string>& args, std::span<const OptionSpec> specs);

// The single positional argument `what` names (as "FILE.dmp"). Throws
// UsageError when there is none or more than one.
std::string singlePositional(const Arguments& arguments, std::string_view what);

// A whole number >= 0 given to option. Throws UsageError ("--section: not a
// number: abc").
std::size_t indexValue(std::string_view option, const std::string& text);

}  // namespace quavin::cli
