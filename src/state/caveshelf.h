// The library's caves as the window uses them: list them, make one from
// chosen sections (or all of their trips), add sections, find the cave a
// section belongs to, and the services and changes a CaveDocument awaits.
// Each call runs on the library service's worker; the window's thread awaits
// it (the tasks resume there). Failures throw LibraryError or CaveError with
// one line for the caver.
#pragma once

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cavedocument.h"
#include "cavestore.h"

namespace quavin {

class LibraryService;
struct LibraryContext;

QCoro::Task<std::vector<CaveListing>> listCaves(LibraryService& service);

struct CaveMade {
    int64_t caveId = 0;
    CaveAddResult added;
};
// A new cave named `name` holding the sections, or with `wholeTrips` every
// section of the same day and instrument as one of them.
QCoro::Task<CaveMade> createCave(LibraryService& service, std::string name,
                                 std::vector<int64_t> sectionIds, bool wholeTrips);
QCoro::Task<CaveAddResult> addToCave(LibraryService& service, int64_t caveId,
                                     std::vector<int64_t> sectionIds, bool wholeTrips);
// "Added 3 sections to Grotte Rouge (2 were already there)".
QString addedText(const CaveAddResult& added, const QString& caveName);

// A cave holding the library section this decoded section is (told by its
// content, whatever corrections it has), and that section's library id; the
// open cave `preferred` first. The first form runs on the worker, the
// second awaits it.
struct SectionInCave {
    int64_t caveId = 0;
    int64_t sectionId = 0;
};
std::optional<SectionInCave> findCaveOf(LibraryContext& context, const Section& section,
                                        int64_t preferred = 0);
QCoro::Task<std::optional<SectionInCave>> findCaveOf(LibraryService& service, Section section,
                                                     int64_t preferred = 0);

// Loads from the library, processes with Survex (or without it), suggests joins.
CaveServices libraryCaveServices(LibraryService& service);
// A change for CaveDocument::change: the join stored in the cave.
std::function<QCoro::Task<>()> storeJoin(LibraryService& service, int64_t caveId, cave::Join join);

// One edit of a cave made in the window (a fixed point, a trip, a name, a
// join or section taken out, the cave renamed or deleted), run on the
// library's worker; a refusal (CaveError) is thrown here with its line.
using CaveEdit = std::function<void(CaveStore&)>;
QCoro::Task<> editCave(LibraryService& service, CaveEdit edit);
// The same, a refusal (or a library that failed) given back as its one line
// instead of thrown: nothing when the edit was stored; "There is no library
// to keep the change in." without a service.
QCoro::Task<std::optional<QString>> refusedCaveEdit(LibraryService* service, CaveEdit edit);
// What taking the section out of the cave would take with it, asked first.
QCoro::Task<SectionRemoval> sectionRemoval(LibraryService& service, int64_t caveId,
                                           int64_t sectionId);

}  // namespace quavin
