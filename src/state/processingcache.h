// The processing results of the caves the window showed lately, kept so that
// a cave opened again, or edited back to what it was (an undo), is shown at
// once instead of processed again. A result is found only for the same cave
// id and the very same content (sections with their corrections, joins, fixed
// points, trips, names): whatever changed the library since, a changed cave
// is never shown an old result. Holds the last kCapacity results (a cave
// before and after an edit are two); window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "cave.h"
#include "caveresult.h"

namespace quavin {

class ProcessingCache {
public:
    static constexpr std::size_t kCapacity = 4;

    struct Kept {
        std::shared_ptr<const cave::CaveResult> result;
        std::vector<cave::Join> suggestions;
        int64_t processedMs = 0;  // what the processing took when it ran
    };

    // The result kept for this cave as it is now; nothing when it changed or was never kept.
    std::optional<Kept> find(int64_t caveId, const cave::Cave& cave);
    // Keeps a finished processing of the cave (one that was stopped is not
    // kept: it is not the cave's result); the oldest cave goes past kCapacity.
    void keep(int64_t caveId, const cave::Cave& cave, Kept kept);
    // Forgets every result (PROCESS AGAIN asks for a fresh one).
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        int64_t caveId = 0;
        cave::Cave cave;
        Kept kept;
    };
    std::list<Entry> entries_;  // most recently used first
};

}  // namespace quavin
