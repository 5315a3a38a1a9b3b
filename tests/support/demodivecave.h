// The demo's download kept in a library, and a cave of the day of its dive
// in three sections (P11 to P13), made as the Caves tab makes a cave of a
// section's day. Returns the cave's id; 0 when P11 is not in the download.
#pragma once

#include <cstdint>
#include <vector>

#include "cavestore.h"
#include "library.h"
#include "samplesurvey.h"

namespace quavin::test {

inline int64_t demoDiveCave(Library& library) {
    DownloadInput input;
    const std::vector<uint8_t> bytes = sampleTransferBuffer(60, 14, 2024);
    input.bytes = bytes;
    input.decodeYear = 2024;
    input.instrumentSerial = "QV-DEMO";
    library.importDownload(input);
    int64_t p11 = 0;
    for (const LibrarySection& s : library.sections()) {
        if (s.name == "P11") p11 = s.id;
    }
    if (p11 == 0) return 0;
    CaveStore store(library);
    return store.createCave("Demo Dive", store.tripOf(p11)).first;
}

}  // namespace quavin::test
