#include "cavestoresupport.h"

#include <algorithm>
#include <cstdio>

#include "textcheck.h"

namespace quavin::caveinternal {

using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

void throwLibraryError(const SqliteError& error, const std::string& path) {
    if (error.code() == SQLITE_FULL) {
        throw LibraryError(
            LibraryError::Kind::DiskFull,
            "The disk holding the library " + path + " is full: the cave was left as it was.");
    }
    throw LibraryError(LibraryError::Kind::Unavailable,
                       "Cannot change the library " + path + ": " + error.what() + ".");
}

// Text bound as text (an optional binds as text or NULL).
std::string_view textOf(const std::string& text) {
    return text;
}

// Text the caver gave, refused with the reason (see textcheck.h).
void check(const std::optional<std::string>& problem) {
    if (problem) throw CaveError(*problem + ".");
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// A name the caver typed: trimmed, never empty, UTF-8, never a line break (it
// would break every file the cave is written to), at most kMaxNameChars long.
std::string checkedName(std::string_view text, const char* what) {
    std::string name = trimmed(text);
    if (name.empty()) throw CaveError(std::string("A ") + what + " needs a name.");
    check(nameProblem(name, std::string("A ") + what + " name"));
    return name;
}

// "yyyy-MM-ddTHH:mm:ss.SSS" back into a date; fields that do not parse stay default.
LocalDateTime parseDate(const std::string& text) {
    LocalDateTime date;
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%d", &date.year, &date.month, &date.day,
                &date.hour, &date.minute, &date.second, &date.millisecond);
    return date;
}

std::string dayOf(const std::string& isoDate) {
    return isoDate.substr(0, 10);
}

std::string joinedRoles(const std::vector<std::string>& roles) {
    std::string text;
    for (const std::string& role : roles) {
        if (!text.empty()) text += '\n';
        text += role;
    }
    return text;
}

std::vector<std::string> splitRoles(const std::string& text) {
    std::vector<std::string> roles;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        roles.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return roles;
}

void requireCave(Database& db, int64_t caveId) {
    Statement query = db.prepare("SELECT 1 FROM caves WHERE id = ?");
    query.bind(1, caveId);
    if (!query.step()) throw CaveError("There is no cave " + std::to_string(caveId) + ".");
}

std::string caveNameOf(Database& db, int64_t caveId) {
    Statement query = db.prepare("SELECT name FROM caves WHERE id = ?");
    query.bind(1, caveId);
    if (!query.step()) throw CaveError("There is no cave " + std::to_string(caveId) + ".");
    return query.text(0);
}

// The cave a trip is in and the trip's day; CaveError for an unknown trip.
std::pair<int64_t, std::string> caveOfTrip(Database& db, int64_t tripId) {
    Statement query = db.prepare("SELECT cave_id, trip_date FROM cave_trips WHERE id = ?");
    query.bind(1, tripId);
    if (!query.step()) throw CaveError("There is no trip " + std::to_string(tripId) + ".");
    return {query.int64(0), dayOf(query.text(1))};
}

// "P01", "P01 and P02", "P01, P02 and P03", or "5 sections".
std::string listed(const std::vector<std::string>& items, const char* many) {
    if (items.size() > 3) return std::to_string(items.size()) + " " + many;
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace quavin::caveinternal
