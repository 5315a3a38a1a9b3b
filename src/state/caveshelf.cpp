/*
 * Wraps the library's cave store in tasks for the window. Each operation is packed as a job on
 * LibraryContext and handed to the library service's worker through call; the coroutine resumes on
 * the window's thread with the job's value, or its exception rethrown. Section lists can be
 * widened to whole trips before they are stored. A decoded section is matched to its cave through
 * the corrections' content match. libraryCaveServices bundles the load, process and suggest
 * functions that a CaveDocument runs on its own worker; load and storeJoin block there until the
 * library's worker has finished.
 */
#include "caveshelf.h"

#include <algorithm>

#include "caveconnectivity.h"
#include "caveprocessor.h"
#include "library.h"
#include "libraryservice.h"

namespace quavin {
namespace {

// Keeps the chosen ids in their order and, for whole trips, appends each trip-mate not already in
// the list. For example, if 5 is chosen and tripOf(5) gives 4, 5, 6, the result is 5, 4, 6.
std::vector<int64_t> withTheirTrips(CaveStore& store, std::span<const int64_t> sectionIds,
                                    bool wholeTrips) {
    std::vector<int64_t> ids(sectionIds.begin(), sectionIds.end());
    if (!wholeTrips) return ids;
    for (const int64_t id : sectionIds) {
        for (const int64_t other : store.tripOf(id)) {
            if (std::find(ids.begin(), ids.end(), other) == ids.end()) ids.push_back(other);
        }
    }
    return ids;
}

}  // namespace

// Each job is named before it is awaited: GCC 12 destroys the temporaries of
// a co_await expression twice.
QCoro::Task<std::vector<CaveListing>> listCaves(LibraryService& service) {
    auto task = service.call([](LibraryContext& context) { return context.caves.caves(); });
    co_return co_await std::move(task);
}

QCoro::Task<CaveMade> createCave(LibraryService& service, std::string name,
                                 std::vector<int64_t> sectionIds, bool wholeTrips) {
    auto job = [name = std::move(name), sectionIds = std::move(sectionIds),
                wholeTrips](LibraryContext& context) {
        CaveStore& store = context.caves;
        // Every id is checked before the cave exists, so a refusal leaves no empty cave behind.
        const std::vector<int64_t> ids = withTheirTrips(store, sectionIds, wholeTrips);
        // Fewer sections found than ids asked for means one has gone; throwing here, before
        // createCave, is what keeps a refusal from leaving a cave behind.
        if (context.library.sectionsById(ids).size() != ids.size())
            throw CaveError("some of the chosen sections are no longer in your library");
        const auto [caveId, added] = store.createCave(name, ids);
        return CaveMade{caveId, added};
    };
    auto task = service.call(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<CaveAddResult> addToCave(LibraryService& service, int64_t caveId,
                                     std::vector<int64_t> sectionIds, bool wholeTrips) {
    auto job = [caveId, sectionIds = std::move(sectionIds), wholeTrips](LibraryContext& context) {
        const std::vector<int64_t> ids = withTheirTrips(context.caves, sectionIds, wholeTrips);
        return context.caves.addSections(caveId, ids);
    };
    auto task = service.call(std::move(job));
    co_return co_await std::move(task);
}

// Picks the singular or plural form for each count: 1 added with 0 already there reads "Added 1
// section to X", and 4 added with 1 already there reads "Added 4 sections to X (1 was already
// there)".
QString addedText(const CaveAddResult& added, const QString& caveName) {
    QString text = added.added == 1
                       ? QStringLiteral("Added 1 section to %1").arg(caveName)
                       : QStringLiteral("Added %1 sections to %2").arg(added.added).arg(caveName);
    if (added.alreadyThere == 1) {
        text += QStringLiteral(" (1 was already there)");
    } else if (added.alreadyThere > 1) {
        text += QStringLiteral(" (%1 were already there)").arg(added.alreadyThere);
    }
    return text;
}

std::optional<SectionInCave> findCaveOf(LibraryContext& context, const Section& section,
                                        int64_t preferred) {
    // The library section this is, by its content: two sections with the
    // same name and time are two sections.
    const std::optional<int64_t> sectionId = context.corrections.sectionIdOf(section);
    if (!sectionId) return std::nullopt;
    CaveStore& store = context.caves;
    std::vector<int64_t> order;
    // A preferred id of 0 adds nothing, so the listing order alone decides. Otherwise the open
    // cave is searched first, so a section held by several caves is reported in the open one.
    if (preferred != 0) order.push_back(preferred);
    for (const CaveListing& listing : store.caves()) {
        if (listing.id != preferred) order.push_back(listing.id);
    }
    // Scans each cave's sections in turn and returns the first match; a section that is in no cave
    // gives nothing.
    for (const int64_t caveId : order) {
        for (const cave::CaveSection& s : store.caveSections(caveId)) {
            if (s.sectionId == *sectionId) return SectionInCave{caveId, s.sectionId};
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<SectionInCave>> findCaveOf(LibraryService& service, Section section,
                                                     int64_t preferred) {
    auto job = [section = std::move(section), preferred](LibraryContext& context) {
        return findCaveOf(context, section, preferred);
    };
    auto task = service.call(std::move(job));
    co_return co_await std::move(task);
}

CaveServices libraryCaveServices(LibraryService& service) {
    CaveServices services;
    // The cave document's worker waits for the library's.
    services.load = [service = &service](int64_t caveId) {
        return service->wait(
            [caveId](LibraryContext& context) { return context.caves.load(caveId); });
    };
    // The window closes caves by the program's own adjustment.
    services.process = [](const cave::Cave& c, std::stop_token stop) {
        cave::SurvexTools tools;
        tools.engine = cave::Engine::Adjustment;
        tools.stoppedBy = "by you (Stop)";
        return cave::processCave(c, tools, std::move(stop));
    };
    services.suggest = [](const cave::Cave& c) {
        std::vector<cave::Join> joins;
        for (const cave::SuggestedJoin& s : cave::suggestedJoins(c))
            joins.push_back({0, s.to, s.from});
        return joins;
    };
    return services;
}

std::function<void()> storeJoin(LibraryService& service, int64_t caveId, cave::Join join) {
    // The returned function blocks until the library's worker has stored the join, so it must be
    // called off the window's thread, as CaveDocument::change does when it runs its store on its
    // worker.
    return [service = &service, caveId, join] {
        service->wait([caveId, join](LibraryContext& context) {
            context.caves.addJoin(caveId, join.a, join.b);
        });
    };
}

QCoro::Task<> editCave(LibraryService& service, CaveEdit edit) {
    auto task =
        service.call([edit = std::move(edit)](LibraryContext& context) { edit(context.caves); });
    co_await std::move(task);
}

QCoro::Task<std::optional<QString>> refusedCaveEdit(LibraryService* service, CaveEdit edit) {
    // Without a service, no edit is attempted and the fixed line comes back at once.
    if (!service) co_return QStringLiteral("There is no library to keep the change in.");
    std::optional<QString> refused;
    try {
        co_await editCave(*service, std::move(edit));
    } catch (const std::exception& e) {
        refused = QString::fromUtf8(e.what());
    }
    co_return refused;
}

QCoro::Task<SectionRemoval> sectionRemoval(LibraryService& service, int64_t caveId,
                                           int64_t sectionId) {
    // Only asks what the removal would take with it; nothing is changed, so the caller can confirm
    // before editing.
    auto task = service.call([caveId, sectionId](LibraryContext& context) {
        return context.caves.sectionRemoval(caveId, sectionId);
    });
    co_return co_await std::move(task);
}

}  // namespace quavin
