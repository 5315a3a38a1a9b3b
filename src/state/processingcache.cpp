/*
 * Keeps a most-recently-used list of processing results, matched by cave id together with full
 * cave equality. find moves a hit to the front. keep replaces any equal entry, pushes the new one
 * to the front and trims from the back to kCapacity.
 */
#include "processingcache.h"

#include <algorithm>
#include <string>

#include "caveprocessor.h"

namespace quavin {
namespace {

bool wasStopped(const cave::CaveResult& result) {
    return std::any_of(
        result.messages.begin(), result.messages.end(),
        [](const cave::CaveMessage& m) { return m.text.starts_with(cave::kStoppedText); });
}

}  // namespace

std::optional<ProcessingCache::Kept> ProcessingCache::find(int64_t caveId, const cave::Cave& cave) {
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.caveId == caveId && e.cave == cave;
    });
    if (at == entries_.end()) return std::nullopt;
    // splice moves the found node to the front without copying the entry.
    entries_.splice(entries_.begin(), entries_, at);
    return entries_.front().kept;
}

void ProcessingCache::keep(int64_t caveId, const cave::Cave& cave, Kept kept) {
    // A null result is skipped. A run counts as stopped when any of its messages begins with
    // kStoppedText.
    if (!kept.result || wasStopped(*kept.result)) return;
    entries_.remove_if([&](const Entry& e) { return e.caveId == caveId && e.cave == cave; });
    entries_.push_front({caveId, cave, std::move(kept)});
    while (entries_.size() > kCapacity) entries_.pop_back();
}

}  // namespace quavin
