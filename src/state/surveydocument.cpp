/*
 * Holds the listed sections, a row-to-source index kept parallel to them and the source records,
 * and bumps the generation on each change of the list. Rows and sources are linked only by the
 * numbers addSource returns. readSavedDownload reads and decodes a DMP file for a caller to
 * append.
 */
#include "surveydocument.h"

#include <QFile>
#include <algorithm>
#include <iterator>
#include <set>

#include "decodenotice.h"
#include "dmpfile.h"
#include "transferdecoder.h"

namespace quavin {

void SurveyDocument::clear() {
    list.sections.clear();
    sourceOfRow_.clear();
    sources_.clear();
    wholeDownload_.reset();
    changed();
    // Set after changed(), so emptiedAt_ equals the generation just after the clear, and a view
    // that saw that generation knows the list started empty.
    emptiedAt_ = generation_;
}

int SurveyDocument::addSource(SectionSource source) {
    sources_.push_back(std::move(source));
    return static_cast<int>(sources_.size()) - 1;
}

void SurveyDocument::append(Section&& section, int source) {
    list.sections.push_back(std::move(section));
    sourceOfRow_.push_back(source);
    changed();
}

void SurveyDocument::append(std::vector<Section>&& sections, int source) {
    // An empty batch leaves the generation as it was.
    if (sections.empty()) return;
    list.sections.insert(list.sections.end(), std::make_move_iterator(sections.begin()),
                         std::make_move_iterator(sections.end()));
    // resize gives every new row this source and pads sourceOfRow_ up to the list's length.
    sourceOfRow_.resize(list.sections.size(), source);
    changed();
}

const SectionSource* SurveyDocument::sourceOf(std::size_t row) const {
    // Sections put on the list by other means have no known source.
    if (row >= list.sections.size() || row >= sourceOfRow_.size()) return nullptr;
    const int source = sourceOfRow_[row];
    // A negative number, or one addSource never gave, yields nothing.
    if (source < 0 || static_cast<std::size_t>(source) >= sources_.size()) return nullptr;
    return &sources_[static_cast<std::size_t>(source)];
}

std::size_t SurveyDocument::sourcesOnShow() const {
    // Counts distinct source numbers over the rows both vectors hold; for example, sources [0, 0,
    // 1] give 2.
    const std::size_t rows = std::min(sourceOfRow_.size(), list.sections.size());
    const std::set<int> distinct(sourceOfRow_.begin(),
                                 sourceOfRow_.begin() + static_cast<std::ptrdiff_t>(rows));
    return distinct.size();
}

SurveyDocument::SavedDownload SurveyDocument::readSavedDownload(const QString& path,
                                                                int currentYear) {
    std::vector<uint8_t> bytes;
    try {
        bytes = readDmpFile(QFile::encodeName(path).toStdString());
    } catch (const DmpFileError& error) {
        // Only the folder reason is rewritten; other read errors pass up unchanged.
        if (error.reason() != DmpFileError::Reason::Folder) throw;
        throw DmpFileError(error.reason(), "it is a folder");
    }
    DecodedDownload decoded = decodeDownload(bytes, currentYear);
    return {std::move(bytes), std::move(decoded.sections), std::move(decoded.notice)};
}

}  // namespace quavin
