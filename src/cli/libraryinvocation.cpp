/*
 * Splits a library command's arguments into --library, the subcommand and the rest, and turns the
 * option into a library path. CommandLibrary builds its ToolApplication base first, so a
 * QCoreApplication exists before LibraryService starts on the chosen path.
 */
#include "libraryinvocation.h"

#include <clocale>

#include "arguments.h"
#include "librarylocation.h"

namespace quavin::cli {

Invocation splitInvocation(const std::vector<std::string>& args, std::string_view subcommands) {
    Invocation invocation;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--library" || arg.starts_with("--library=")) {
            if (invocation.library) throw UsageError("--library given twice");
            if (arg == "--library") {
                if (i + 1 >= args.size() || args[i + 1].empty())
                    throw UsageError("--library needs a PATH");
                invocation.library = args[++i];
            } else {
                invocation.library = arg.substr(std::string("--library=").size());
                if (invocation.library->empty()) throw UsageError("--library needs a PATH");
            }
        } else if (invocation.subcommand.empty() && !arg.starts_with("-")) {
            invocation.subcommand = arg;
        } else {
            invocation.rest.push_back(arg);
        }
    }
    if (invocation.subcommand.empty()) throw UsageError("missing " + std::string(subcommands));
    return invocation;
}

std::string libraryPathOf(const std::optional<std::string>& option, Library::Access access) {
    const LibraryLocation location = chooseLibraryLocation(
        option ? std::optional(QString::fromStdString(*option)) : std::nullopt);
    // Only a writing command makes the folder; a reading one must find the library as it already
    // is.
    if (access == Library::Access::ReadWrite) prepareLibraryFolder(location);
    return location.path.toStdString();
}

ToolApplication::ToolApplication() {
    if (QCoreApplication::instance()) return;
    // Creating QCoreApplication can change the C locale, so the locale is saved here and restored
    // afterwards.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    std::setlocale(LC_ALL, locale.c_str());
}

CommandLibrary::CommandLibrary(const std::optional<std::string>& option, Library::Access access)
    : LibraryService(QString::fromStdString(libraryPathOf(option, access)), access) {}

}  // namespace quavin::cli
