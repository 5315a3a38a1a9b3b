// The command line of a command that works on the library (quavin library,
// quavin cave): its subcommand, the rest, and --library PATH wherever it
// stands. The library is --library PATH, else $QUAVIN_LIBRARY, else the
// window's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library.h"

namespace quavin::cli {

struct Invocation {
    std::string subcommand;
    std::vector<std::string> rest;
    std::optional<std::string> library;
};

// Throws UsageError for --library without a path or given twice, and
// ("missing " + subcommands) when there is no subcommand.
Invocation splitInvocation(const std::vector<std::string>& args, std::string_view subcommands);

// The library file to open, its folder made when it is the default one and
// the command writes.
std::string libraryPathOf(const std::optional<std::string>& option,
                          Library::Access access = Library::Access::ReadWrite);

// The library of a command: ReadOnly for a command that only reads (a
// missing library is "no library at PATH", never created). Throws LibraryError.
Library openLibrary(const std::optional<std::string>& option, Library::Access access);

}  // namespace quavin::cli
