#include "excelexport.h"

#include <sys/resource.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "asciitext.h"
#include "filewriter.h"
#include "surveyexport.h"
#include "utf8text.h"

namespace quavin {
namespace {

// Excel refuses a sheet name longer than this (and libxlsxwriter with it).
constexpr std::size_t kMaxSheetNameChars = 31;
// The workbook starts with this sheet; it is dropped once a section has a sheet.
constexpr std::string_view kDefaultSheet = "Sheet1";
// File descriptors kept free for the rest of the application while a workbook is written.
constexpr rlim_t kSpareDescriptors = 64;

// The notes come last, so that the columns before keep their letters.
constexpr std::array<const char*, 16> kHeaders{
    "TypeShot",    "Length",    "Depth IN", "Depth OUT", "Heading IN", "Heading OUT",
    "Pitch IN",    "Pitch OUT", "Left",     "Right",     "Up",         "Down",
    "Temperature", "Time",      "Marker",   "Notes"};
constexpr lxw_col_t kNotesColumn = 15;

// One character of a name: its UTF-8 bytes, or a lone byte that is not UTF-8.
struct NameChar {
    std::string bytes;
    bool valid = true;
};

std::vector<NameChar> splitUtf8(std::string_view text) {
    std::vector<NameChar> chars;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharLength(text, i);
        const std::size_t taken = length > 0 ? length : 1;
        chars.push_back(NameChar{std::string(text.substr(i, taken)), length > 0});
        i += taken;
    }
    return chars;
}

bool isControl(const NameChar& c) {
    if (c.bytes.size() == 1) {
        const auto b = static_cast<unsigned char>(c.bytes[0]);
        return b < 0x20 || b == 0x7F;
    }
    // U+0080..U+009F, the C1 controls.
    return c.bytes.size() == 2 && static_cast<unsigned char>(c.bytes[0]) == 0xC2 &&
           static_cast<unsigned char>(c.bytes[1]) < 0xA0;
}

// The instrument's own replacements first (":;<=>?@" and the blank), then what
// Excel refuses in a sheet name: [ ] * / \ and control characters.
std::string sheetChar(const NameChar& c) {
    if (!c.valid || isControl(c)) return "_";
    if (c.bytes == " ") return "X";
    if (c.bytes.size() == 1 &&
        std::string_view(":;<=>?@[]*/\\").find(c.bytes[0]) != std::string_view::npos) {
        return "_";
    }
    return c.bytes;
}

std::vector<std::string> baseSheetChars(const std::string& name) {
    std::vector<std::string> chars;
    for (const NameChar& c : splitUtf8(name)) chars.push_back(sheetChar(c));
    // Excel reserves the apostrophe at either end of a sheet name for quoting.
    if (!chars.empty() && chars.front() == "'") chars.front() = "_";
    if (!chars.empty() && chars.back() == "'") chars.back() = "_";
    if (chars.empty()) chars.push_back("_");
    return chars;
}

std::string candidateName(const std::vector<std::string>& base, int counter) {
    const std::string suffix = counter > 1 ? "(" + std::to_string(counter) + ")" : "";
    const std::size_t room = kMaxSheetNameChars - suffix.size();
    std::string name;
    const std::size_t kept = std::min(room, base.size());
    for (std::size_t i = 0; i < kept; ++i) {
        // A cut can leave an apostrophe at the end of the name.
        name += (i + 1 == kept && base[i] == "'") ? "_" : base[i];
    }
    return name + suffix;
}

std::string joined(const std::vector<std::string>& chars) {
    std::string text;
    for (const auto& c : chars) text += c;
    return text;
}

// Cell text goes through C strings and into XML: a zero byte would cut the
// text short and a byte that is not UTF-8 would make the file unreadable, so
// both are shown as U+FFFD. Other control characters are escaped by the writer.
std::string cellText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const NameChar& c : splitUtf8(text)) {
        out += (!c.valid || c.bytes == std::string_view("\0", 1)) ? "\xEF\xBF\xBD" : c.bytes;
    }
    return out;
}

// The workbook's own errors carry no path; exportAsExcel names the file.
void check(lxw_error error, std::string_view what) {
    if (error != LXW_NO_ERROR) {
        throw FileWriteError("", std::string(what) + ": " + lxw_strerror(error));
    }
}

lxw_row_t rowIndex(int row) {
    return static_cast<lxw_row_t>(row - 1);
}

void writeText(lxw_worksheet* sheet, int row, lxw_col_t col, const std::string& text) {
    check(worksheet_write_string(sheet, rowIndex(row), col, text.c_str(), nullptr),
          "cannot write a cell");
}

void writeNumber(lxw_worksheet* sheet, int row, lxw_col_t col, double value) {
    check(worksheet_write_number(sheet, rowIndex(row), col, value, nullptr), "cannot write a cell");
}

double tenths(int64_t value) {
    return static_cast<double>(value) / 10.0;
}

// Streaming rows straight to disk is the fast path, but then every sheet keeps
// an open temporary file until the workbook is closed: a download of thousands
// of sections would run out of file descriptors, so such a workbook is built
// in memory instead.
bool canStream(std::size_t sheets) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    return limit.rlim_cur == RLIM_INFINITY || sheets + kSpareDescriptors < limit.rlim_cur;
}

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookCloser>;

void writeSections(lxw_workbook* workbook, const SectionList& list) {
    const std::vector<std::string> names = sheetNames(list);
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const Section& section = list.sections[i];
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, names[i].c_str());
        if (sheet == nullptr) throw FileWriteError("", "cannot add the sheet " + names[i]);
        writeTitleOnSheet(sheet, section);
        writeHeaderOnSheet(sheet, 5);
        const SectionNotes& notes = list.notesOf(i);
        for (std::size_t k = 0; k < section.shots.size(); ++k) {
            writeRowOnSheet(section, section.shots[k], sheet, 6 + static_cast<int>(k),
                            rowNotes(notes, k, section.shots.size()));
        }
    }
    if (list.sections.empty()) {
        if (workbook_add_worksheet(workbook, std::string(kDefaultSheet).c_str()) == nullptr) {
            throw FileWriteError("", "cannot add the sheet Sheet1");
        }
    }
}

// Writes the whole workbook to path. The file itself is created only when the
// workbook is closed, so that is where a bad path shows.
void writeWorkbook(const SectionList& list, const std::string& path) {
    lxw_workbook_options options{};
    options.constant_memory = canStream(list.sections.size()) ? LXW_TRUE : LXW_FALSE;
    WorkbookPtr workbook(workbook_new_opt(path.c_str(), &options));
    if (!workbook) throw FileWriteError("", "cannot create a workbook");
    writeSections(workbook.get(), list);
    const lxw_error closed = workbook_close(workbook.release());
    if (closed != LXW_NO_ERROR) throw FileWriteError("", lxw_strerror(closed));
}

}  // namespace

std::string xlsxPath(std::string chosen) {
    return withExtension(std::move(chosen), ".xlsx");
}

std::vector<std::string> sheetNames(const SectionList& list) {
    std::unordered_set<std::string> taken{asciiLower(std::string(kDefaultSheet)),
                                          // Excel keeps this name for its change history.
                                          "history"};
    // Where the counter of each base name got to, so that thousands of
    // sections of one name do not retry every taken counter again.
    std::unordered_map<std::string, int> nextCounter;
    std::vector<std::string> names;
    names.reserve(list.sections.size());
    for (const Section& section : list.sections) {
        const std::vector<std::string> base = baseSheetChars(section.name);
        int& counter = nextCounter.try_emplace(joined(base), 1).first->second;
        std::string candidate = candidateName(base, counter);
        while (taken.contains(asciiLower(candidate))) {
            counter = std::max(counter, 1) + 1;
            candidate = candidateName(base, counter);
        }
        taken.insert(asciiLower(candidate));
        names.push_back(std::move(candidate));
    }
    return names;
}

void writeTitleOnSheet(lxw_worksheet* sheet, const Section& section) {
    writeText(sheet, 1, 0, cellText(section.name));
    writeText(sheet, 2, 0, "Direction: " + std::string(name(section.direction)));
    writeText(sheet, 2, 1, "Unit: " + std::string(name(UnitType::METRIC)));
    writeText(sheet, 3, 0, "Date: " + section.dateSurvey.formatDate());
}

void writeHeaderOnSheet(lxw_worksheet* sheet, int row) {
    for (std::size_t col = 0; col < kHeaders.size(); ++col) {
        writeText(sheet, row, static_cast<lxw_col_t>(col), kHeaders[col]);
    }
}

void writeRowOnSheet(const Section& section, const Shot& shot, lxw_worksheet* sheet, int row,
                     const std::string& notes) {
    writeText(sheet, row, 0, std::string(name(shot.typeShot)));
    writeNumber(sheet, row, 1, shot.length);
    writeNumber(sheet, row, 2, shot.depthIn);
    writeNumber(sheet, row, 3, shot.depthOut);
    writeNumber(sheet, row, 4, tenths(shot.headingIn));
    writeNumber(sheet, row, 5, tenths(shot.headingOut));
    writeNumber(sheet, row, 6, tenths(shot.pitchIn));
    writeNumber(sheet, row, 7, tenths(shot.pitchOut));
    writeNumber(sheet, row, 8, shot.left);
    writeNumber(sheet, row, 9, shot.right);
    writeNumber(sheet, row, 10, shot.up);
    writeNumber(sheet, row, 11, shot.down);
    writeNumber(sheet, row, 12, tenths(shot.temperature));
    writeText(sheet, row, 13, shotTime(section, shot).formatIsoMillis());
    // The marker is a whole number: it is stored without a fraction and reads back as one.
    writeNumber(sheet, row, 14, static_cast<double>(shot.marker));
    if (!notes.empty()) writeText(sheet, row, kNotesColumn, cellText(notes));
}

void exportAsExcel(const SectionList& list, const std::string& path) {
    if (std::filesystem::path(path).filename().empty()) {
        throw FileWriteError(path, "not a file name");
    }
    replaceFileWith(path, [&](const std::string& temporaryPath) {
        try {
            writeWorkbook(list, temporaryPath);
        } catch (const FileWriteError& error) {
            throw FileWriteError(path, error.what());
        }
    });
}

}  // namespace quavin
