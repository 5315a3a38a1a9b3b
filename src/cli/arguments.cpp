/*
 * Splits a command's arguments into positionals and options checked against that command's option
 * table, and reads values back out of the result. parseArguments first refuses any argument that
 * is not UTF-8 text, then walks the arguments once. A non-option is kept as a positional, in
 * order. An option must be in the table, is refused when repeated unless marked repeatable, and
 * takes the following argument as its value when its spec says so. Options stay in command-line
 * order as name/value pairs, which has and value search linearly.
 */
#include "arguments.h"

#include <algorithm>
#include <charconv>

#include "textcheck.h"

namespace quavin::cli {
namespace {

// A negative number ("-1", the compass option) is a value, not an option.
bool isOption(const std::string& arg) {
    // "-" alone is a positional because its size is 1, and so are "-5" and "-0.5"; "-x" and "--x"
    // are options.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

const OptionSpec* findSpec(std::span<const OptionSpec> specs, std::string_view name) {
    const auto found = std::find_if(specs.begin(), specs.end(),
                                    [&](const OptionSpec& s) { return s.name == name; });
    return found == specs.end() ? nullptr : &*found;
}

}  // namespace

bool Arguments::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& option) { return option.first == name; });
}

std::optional<std::string> Arguments::value(std::string_view name) const {
    for (const auto& [option, value] : options) {
        if (option == name) return value;
    }
    return std::nullopt;
}

void requireUtf8(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (const auto problem = utf8Problem(args[i])) {
            throw UsageError("argument " + std::to_string(i + 1) +
                             " is not UTF-8 text: " + *problem);
        }
    }
}

Arguments parseArguments(const std::vector<std::string>& args, std::span<const OptionSpec> specs) {
    requireUtf8(args);
    Arguments arguments;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!isOption(arg)) {
            arguments.positionals.push_back(arg);
            continue;
        }
        const OptionSpec* rule = findSpec(specs, arg);
        if (rule == nullptr) throw UsageError("unknown option " + arg);
        // has sees only the options collected so far, so the first occurrence passes and the
        // second is refused.
        if (!rule->repeatable && arguments.has(arg)) throw UsageError(arg + " given twice");
        std::string value;
        if (rule->takesValue) {
            // The next argument is taken as the value even when it looks like an option: "--output
            // --force" gives --output the value "--force".
            if (i + 1 == args.size() || args[i + 1].empty())
                throw UsageError(arg + ": missing value");
            value = args[++i];
        }
        arguments.options.emplace_back(arg, std::move(value));
    }
    return arguments;
}

std::string singlePositional(const Arguments& arguments, std::string_view what) {
    if (arguments.positionals.empty()) throw UsageError("missing " + std::string(what));
    if (arguments.positionals.size() > 1) {
        throw UsageError("unexpected argument " + arguments.positionals[1]);
    }
    return arguments.positionals.front();
}

std::size_t indexValue(std::string_view option, const std::string& text) {
    std::size_t value = 0;
    // For size_t, from_chars takes no sign, so "-1" and "+1" fail, as does an empty text; "12x"
    // stops early and fails the end check, and a number too large gives result_out_of_range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        throw UsageError(std::string(option) + ": not a number: " + text);
    }
    return value;
}

}  // namespace quavin::cli
