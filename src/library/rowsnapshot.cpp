/*
 * Writes and reads the byte form of a cave edit's table changes. SnapshotWriter appends numbers as
 * 8 little-endian bytes, and byte spans and text with their length first. SnapshotReader reads
 * them back in the same order, calling need before each read so that bytes ending early throw
 * CaveError. encodedChanges lays out each TableChange as its table index, column count, column
 * names, row count and rows. decodedChanges reverses that and sorts the rows by rowBefore, which
 * lets rowsLess take sorted differences of them.
 */
#include "rowsnapshot.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cavestore.h"

namespace quavin::caveinternal {

void SnapshotWriter::number(uint64_t value) {
    // Lowest byte first, so 258 is written as 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void SnapshotWriter::bytes(std::span<const uint8_t> data) {
    // The length goes first so that SnapshotReader::bytes knows where the data ends.
    number(data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void SnapshotWriter::text(std::string_view data) {
    // The text is stored without a terminator, as the same length-prefixed form that text() reads
    // back.
    bytes({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
}

uint64_t SnapshotReader::number() {
    need(8);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t{bytes_[at_ + i]} << (8 * i);
    at_ += 8;
    return value;
}

std::span<const uint8_t> SnapshotReader::bytes() {
    const uint64_t size = number();
    // The length comes from stored bytes, so it is checked before subspan can reach past the end.
    need(size);
    const auto data = bytes_.subspan(at_, size);
    at_ += size;
    return data;
}

std::string SnapshotReader::text() {
    const auto data = bytes();
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

uint8_t SnapshotReader::byte() {
    need(1);
    return bytes_[at_++];
}

void SnapshotReader::need(uint64_t size) const {
    // The check compares against what remains rather than adding size to at_, so a huge size
    // cannot overflow. at_ never passes the end, so the subtraction never wraps.
    if (size > bytes_.size() - at_) {
        throw CaveError(
            "The cave's edit history in the library is damaged: the edit cannot be undone.");
    }
}

// The order rows are kept sorted in: byte by byte, a prefix first. (Said
// with memcmp over the common length: GCC 12 at -O3 warns, wrongly, of an
// overread in the vectors' own three-way comparison.)
bool rowBefore(const Row& a, const Row& b) {
    const std::size_t common = std::min(a.size(), b.size());
    // memcmp is only called with a nonzero length, because an empty vector's data() may be null.
    if (common > 0) {
        if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order < 0;
    }
    // When one row is a prefix of the other, the shorter comes first, so {1,2} sorts before
    // {1,2,3}.
    return a.size() < b.size();
}

// Rows of `from` not in `without` (both sorted; a row twice counts twice).
std::vector<Row> rowsLess(const std::vector<Row>& from, const std::vector<Row>& without) {
    std::vector<Row> rest;
    // std::set_difference needs both inputs sorted by rowBefore. If from holds a row twice and
    // without holds it once, one copy remains.
    std::set_difference(from.begin(), from.end(), without.begin(), without.end(),
                        std::back_inserter(rest), rowBefore);
    return rest;
}

std::vector<uint8_t> encodedChanges(const std::vector<TableChange>& changes) {
    SnapshotWriter out;
    for (const TableChange& change : changes) {
        out.number(change.table);
        out.number(change.columns.size());
        for (const std::string& column : change.columns) out.text(column);
        out.number(change.rows.size());
        for (const Row& row : change.rows) out.bytes(row);
    }
    return out.take();
}

std::vector<TableChange> decodedChanges(std::span<const uint8_t> bytes, std::size_t tables) {
    std::vector<TableChange> changes;
    SnapshotReader in(bytes);
    while (!in.done()) {
        TableChange change;
        change.table = static_cast<std::size_t>(in.number());
        // A table index of tables or more is refused before anything uses it as an index.
        if (change.table >= tables) {
            throw CaveError("The cave's edit history in the library is damaged.");
        }
        const uint64_t columns = in.number();
        // The done check ends the loop once the bytes are used up, so a damaged large count cannot
        // loop without end.
        for (uint64_t c = 0; c < columns && !in.done(); ++c) change.columns.push_back(in.text());
        const uint64_t rows = in.number();
        for (uint64_t r = 0; r < rows && !in.done(); ++r) {
            const auto row = in.bytes();
            change.rows.emplace_back(row.begin(), row.end());
        }
        // Rows are sorted here because rowsLess takes them as sorted input.
        std::sort(change.rows.begin(), change.rows.end(), rowBefore);
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace quavin::caveinternal
