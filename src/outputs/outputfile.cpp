/*
 * Checks and writes the program's output files. It makes a name usable on common file systems,
 * tells why a file or folder cannot be written before any writing starts, and writes single files
 * or a whole set of files into one folder. The single-file writers hand the bytes to
 * writeFileAtomically or ReplacingFile. writeOutputFolder first checks every name and the folder,
 * then writes each file under a hidden part name, and renames them only once all are written. On a
 * failure it removes the parts and any folder it made itself.
 */
#include "outputfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "asciitext.h"
#include "dmpformat.h"
#include "filewriter.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

// access() is asked for the given rights; nullopt means they are granted, otherwise the reason is
// the system's text for errno.
std::optional<std::string> accessRefused(const fs::path& path, int mode) {
    if (::access(path.c_str(), mode) == 0) return std::nullopt;
    return std::string(std::strerror(errno));
}

}  // namespace

std::string portableFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            const bool refused = c < 0x20 || c == 0x7f ||
                                 std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) !=
                                     std::string_view::npos;
            out += refused ? '_' : static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence is kept; anything else is one refused byte.
        const std::size_t length = (c & 0xe0) == 0xc0 && c >= 0xc2   ? 2
                                   : (c & 0xf0) == 0xe0              ? 3
                                   : (c & 0xf8) == 0xf0 && c <= 0xf4 ? 4
                                                                     : 0;
        // A lead byte with no length (such as 0xC0, 0xC1 or 0xF5 and above), a sequence cut off by
        // the end of the name, or a missing continuation byte costs one '_', and scanning goes on
        // at the next byte.
        bool whole = length > 0 && i + length <= name.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(name[i + k]) & 0xc0) == 0x80;
        }
        if (!whole) {
            out += '_';
            ++i;
            continue;
        }
        out.append(name.substr(i, length));
        i += length;
    }
    // Blanks and dots are trimmed from both ends, so "..report. " becomes "report" and a name of
    // only blanks and dots becomes empty.
    const std::size_t first = out.find_first_not_of(" .");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" .") - first + 1);
}

std::string outputPath(std::string chosen, std::string_view suffix) {
    return withExtension(std::move(chosen), suffix);
}

std::optional<std::string> unwritableReason(const std::string& path) {
    const fs::path target(path);
    std::error_code ignored;
    // A path ending in a separator has no file name, so it is refused as a folder, as are "." and
    // "..".
    if (!target.has_filename() || target.filename() == "." || target.filename() == ".." ||
        fs::is_directory(target, ignored)) {
        return "is a folder";
    }
    // A bare file name is checked against the current folder.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const fs::file_status status = fs::status(folder, ignored);
    if (!fs::exists(status)) return "no such folder " + folder.string();
    if (!fs::is_directory(status)) return folder.string() + " is not a folder";
    // The new file is made beside the target and renamed over it: the folder
    // must take new entries even when the file itself exists.
    if (auto refused = accessRefused(folder, W_OK | X_OK)) return refused;
    // symlink_status makes a dangling link count as existing, and then the target must be writable
    // too.
    if (fs::exists(fs::symlink_status(target, ignored))) return accessRefused(target, W_OK);
    return std::nullopt;
}

bool outputExists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

void writeOutputBytes(const std::string& path, std::string_view bytes) {
    writeFileAtomically(path, bytes);
}

std::optional<std::string> unwritableFolderReason(const std::string& folder) {
    // "out/" keeps its trailing separator after normalising and has no file name, so its parent is
    // found one level further up: "out/" leads to "" and then to ".".
    const fs::path target = fs::path(folder).lexically_normal();
    std::error_code ignored;
    const fs::file_status status = fs::status(target, ignored);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) return "is a file, not a folder";
        return accessRefused(target, W_OK | X_OK);
    }
    // A missing folder is made, but only the last one.
    fs::path parent =
        target.has_filename() ? target.parent_path() : target.parent_path().parent_path();
    if (parent.empty()) parent = ".";
    const fs::file_status above = fs::status(parent, ignored);
    if (!fs::exists(above)) return "no such folder " + parent.string();
    if (!fs::is_directory(above)) return parent.string() + " is not a folder";
    return accessRefused(parent, W_OK | X_OK);
}

std::vector<std::string> existingOutputs(const std::string& folder,
                                         std::span<const OutputFile> files) {
    std::vector<std::string> existing;
    for (const OutputFile& file : files) {
        const std::string path = (fs::path(folder) / file.name).string();
        if (outputExists(path)) existing.push_back(path);
    }
    return existing;
}

void writeOutputFolder(const std::string& folder, std::span<const OutputFile> files) {
    for (const OutputFile& file : files) {
        const fs::path name(file.name);
        // Each name must be one path element, so "a/b" is refused because its file name "b"
        // differs from the whole. All names are checked before anything is created.
        if (file.name.empty() || name != name.filename() || file.name == "." || file.name == "..") {
            throw FileWriteError(folder, "\"" + file.name + "\" is not a plain file name");
        }
    }
    if (const auto reason = unwritableFolderReason(folder)) throw FileWriteError(folder, *reason);
    std::error_code error;
    // create_directory reports false with no error when the folder already exists; made records
    // whether this call created it, so cleanup never removes a folder that was there before.
    const bool made = fs::create_directory(folder, error);
    if (error) throw FileWriteError(folder, error.message());
    // All the files or none: each is written whole under a hidden name first,
    // and only when every one is written are they renamed to their names.
    std::vector<fs::path> written;
    // The leading dot hides each part, and the part sits in the same folder as its final name, so
    // the later step is only a rename.
    const auto partOf = [&](const OutputFile& file) {
        return fs::path(folder) / ("." + file.name + ".quavin-part");
    };
    const auto removeWritten = [&] {
        std::error_code ignored;
        for (const fs::path& part : written) fs::remove(part, ignored);
        if (made) fs::remove(folder, ignored);
    };
    for (const OutputFile& file : files) {
        try {
            writeFileAtomically(partOf(file).string(), file.bytes);
        } catch (const FileWriteError& failure) {
            removeWritten();
            throw FileWriteError(
                (fs::path(folder) / file.name).string(),
                std::string(failure.what()) + "; no file of the project was written");
        }
        // A part is recorded only after it was written whole, so removeWritten deletes only parts
        // that exist.
        written.push_back(partOf(file));
    }
    // Renaming starts only after every part is on disk.
    for (const OutputFile& file : files) {
        fs::rename(partOf(file), fs::path(folder) / file.name, error);
        if (error) {
            removeWritten();
            throw FileWriteError((fs::path(folder) / file.name).string(), error.message());
        }
    }
}

void writeDmpOutput(const std::string& path, std::span<const uint8_t> bytes) {
    // Each byte is at most five characters: 64 KiB of download at a time keeps
    // the text in blocks of about 300 KB instead of one of 45 MB.
    constexpr std::size_t kChunk = 64 * 1024;
    ReplacingFile file(path);
    // The last block is what remains: 150 KiB of download gives blocks of 64, 64 and 22 KiB.
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        file.write(dmpText(bytes.subspan(at, std::min(kChunk, bytes.size() - at))));
    }
    // The text is committed only after every block has been written.
    file.commit();
}

void writeSurveyOutput(const SectionList& list, SurveyFormat format, const std::string& path) {
    try {
        writeSurveyExport(list, format, path);
    } catch (const std::bad_alloc&) {
        throw FileWriteError(path, "not enough memory");
    }
}

}  // namespace quavin
