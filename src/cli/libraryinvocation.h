// The command line of a command that works on the library (quavin library,
// quavin cave): its subcommand, the rest, and --library PATH wherever it
// stands. The library is --library PATH, else $QUAVIN_LIBRARY, else the
// window's own.
#pragma once

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library.h"
#include "libraryservice.h"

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

// The service's worker runs an event loop, which needs an application: the
// tool's, made here when the command has none yet (C's locale kept as it was).
class ToolApplication {
protected:
    ToolApplication();

private:
    int argc_ = 1;
    char name_[7] = "quavin";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// The library of a command, behind the process's one library service; the
// command waits on its calls. ReadOnly for a command that only reads (a
// missing library is "no library at PATH", never created). A call throws
// LibraryError when the library cannot be opened.
class CommandLibrary : private ToolApplication, public LibraryService {
public:
    CommandLibrary(const std::optional<std::string>& option, Library::Access access);
};

}  // namespace quavin::cli
