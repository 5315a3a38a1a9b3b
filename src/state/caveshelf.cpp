#include "caveshelf.h"

#include <algorithm>

#include "caveconnectivity.h"
#include "caveprocessor.h"
#include "library.h"

namespace quavin {
namespace {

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

std::vector<CaveListing> listCaves(const QString& path) {
    Library library(path.toStdString());
    return CaveStore(library).caves();
}

CaveMade createCave(const QString& path, const std::string& name,
                    std::span<const int64_t> sectionIds, bool wholeTrips) {
    Library library(path.toStdString());
    CaveStore store(library);
    // Every id is checked before the cave exists, so a refusal leaves no empty cave behind.
    const std::vector<int64_t> ids = withTheirTrips(store, sectionIds, wholeTrips);
    if (library.sectionsById(ids).size() != ids.size())
        throw CaveError("some of the chosen sections are no longer in your library");
    const auto [caveId, added] = store.createCave(name, ids);
    return CaveMade{caveId, added};
}

CaveAddResult addToCave(const QString& path, int64_t caveId, std::span<const int64_t> sectionIds,
                        bool wholeTrips) {
    Library library(path.toStdString());
    CaveStore store(library);
    const std::vector<int64_t> ids = withTheirTrips(store, sectionIds, wholeTrips);
    return store.addSections(caveId, ids);
}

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

std::optional<SectionInCave> findCaveOf(const QString& path, const Section& section,
                                        int64_t preferred) {
    Library library(path.toStdString());
    CaveStore store(library);
    std::vector<int64_t> order;
    if (preferred != 0) order.push_back(preferred);
    for (const CaveListing& listing : store.caves()) {
        if (listing.id != preferred) order.push_back(listing.id);
    }
    for (const int64_t caveId : order) {
        for (const cave::CaveSection& s : store.caveSections(caveId)) {
            if (s.section.name == section.name && s.section.dateSurvey == section.dateSurvey)
                return SectionInCave{caveId, s.sectionId};
        }
    }
    return std::nullopt;
}

CaveServices libraryCaveServices(const QString& path) {
    CaveServices services;
    services.load = [path](int64_t caveId) {
        Library library(path.toStdString());
        return CaveStore(library).load(caveId);
    };
    services.process = [](const cave::Cave& c, std::stop_token stop) {
        return cave::processCave(c, {}, std::move(stop));
    };
    services.suggest = [](const cave::Cave& c) {
        std::vector<cave::Join> joins;
        for (const cave::SuggestedJoin& s : cave::suggestedJoins(c))
            joins.push_back({0, s.to, s.from});
        return joins;
    };
    return services;
}

std::function<void()> storeJoin(const QString& path, int64_t caveId, cave::Join join) {
    return [path, caveId, join] {
        Library library(path.toStdString());
        CaveStore(library).addJoin(caveId, join.a, join.b);
    };
}

}  // namespace quavin
