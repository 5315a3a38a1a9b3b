// The survey document: the sections on show, where each came from (a
// download, a saved file), the raw bytes of a whole download while its
// sections are on show, and a generation number that changes with every
// change of the list. Views compare generations, never addresses: storage
// that a new download reuses must not pass for the old list.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sectionlist.h"

namespace quavin {

// Where listed sections came from.
struct SectionSource {
    enum class Kind { Download, File, Library };
    Kind kind = Kind::Download;
    // What a card says: "download 10:42:05", the file's name, or "library".
    QString label;
};

class SurveyDocument {
public:
    // The sections on show, in order. Change them only through this class,
    // so that the generation follows.
    SectionList list;

    // Changes with every change of the list (starts at 1).
    uint64_t generation() const { return generation_; }
    // The generation at which the list was last emptied: a view that saw it
    // may take later changes as appended rows.
    uint64_t emptiedAt() const { return emptiedAt_; }

    // Empties the list and forgets every source and the whole download.
    void clear();
    // Registers where the next sections come from; returns its number.
    int addSource(SectionSource source);
    // Appends one section that came from `source` (a number addSource gave).
    void append(Section&& section, int source);
    void append(std::vector<Section>&& sections, int source);

    // Where the section of `row` came from; nothing outside the list.
    const SectionSource* sourceOf(std::size_t row) const;
    // How many different sources the listed sections came from.
    std::size_t sourcesOnShow() const;

    // The raw bytes of the whole download whose sections are on show, kept
    // so it can be saved without a new exchange; nothing once the list was
    // emptied or when the download on show was not whole.
    struct WholeDownload {
        std::vector<uint8_t> bytes;
        std::size_t sections = 0;  // the whole sections it gave
    };
    const std::optional<WholeDownload>& wholeDownload() const { return wholeDownload_; }
    void setWholeDownload(std::vector<uint8_t> bytes, std::size_t sections) {
        wholeDownload_ = WholeDownload{std::move(bytes), sections};
    }

    // A saved download decoded: its whole sections, and what was left out of
    // it in a caver's words (empty when nothing was).
    struct SavedDownload {
        std::vector<uint8_t> bytes;
        std::vector<Section> sections;
        std::string notice;
    };
    // The sections of a saved download (DMP), decoded as a download is.
    // Throws DmpFileError (or another std::exception) with the reason a user
    // reads; a folder is "it is a folder".
    static SavedDownload readSavedDownload(const QString& path, int currentYear);

private:
    void changed() { ++generation_; }

    uint64_t generation_ = 1;
    uint64_t emptiedAt_ = 1;
    std::vector<SectionSource> sources_;
    std::vector<int> sourceOfRow_;  // parallel to list.sections
    std::optional<WholeDownload> wholeDownload_;
};

}  // namespace quavin
