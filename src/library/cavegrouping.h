// How sections added to a cave are grouped and named: each goes to the trip
// of its day and instrument (made when there is none), and takes its
// section's survey name made unique in the cave. CaveStore::tripOf is
// defined beside it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "sqlitedb.h"

namespace quavin::caveinternal {

// What grouping needs of a library section.
struct SectionFacts {
    std::string name;
    std::string surveyed;
    std::optional<std::string> instrument;  // its download's serial, else its name
    int64_t shots = 0;
};

// The facts of a library section; nothing for an unknown id.
std::optional<SectionFacts> sectionFacts(sqlite::Database& db, int64_t sectionId);

// The survey names a cave's sections have, read once for a batch of sections
// added: each new one takes its section's name, made unique with "-2", "-3"
// ... (compared ignoring ASCII case). The counter goes on per name, so a
// thousand sections of one name are not counted from 2 each time.
class SurveyNames {
public:
    SurveyNames(sqlite::Database& db, int64_t caveId);
    std::string take(const std::string& sectionName);

private:
    std::set<std::string> taken_;
    std::map<std::string, int> next_;
};

// A cave's trips by day and instrument, read once for a batch of sections
// added; a section goes to the first trip of its day and instrument, made
// when there is none (then `made` is set).
class TripsByDay {
public:
    TripsByDay(sqlite::Database& db, int64_t caveId);
    int64_t tripFor(const SectionFacts& facts, bool& made);

private:
    sqlite::Database& db_;
    int64_t caveId_;
    std::map<std::pair<std::string, std::optional<std::string>>, int64_t> trips_;
};

}  // namespace quavin::caveinternal
