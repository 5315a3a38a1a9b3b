// The rows a cave edit took out and put in, kept as bytes in the edit
// history: each value with its SQLite type, numbers as 8 little-endian bytes,
// text and blobs with their length first. Pure: no SQLite calls. Reading
// bytes that end early throws CaveError (the history is damaged).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quavin::caveinternal {

class SnapshotWriter {
public:
    void number(uint64_t value);
    void bytes(std::span<const uint8_t> data);
    void text(std::string_view data);
    void byte(uint8_t value) { bytes_.push_back(value); }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

class SnapshotReader {
public:
    explicit SnapshotReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t number();
    std::span<const uint8_t> bytes();
    std::string text();
    uint8_t byte();
    bool done() const { return at_ == bytes_.size(); }

private:
    void need(uint64_t size) const;
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

using Row = std::vector<uint8_t>;  // a row's values, each with its type

// The order rows are kept sorted in: byte by byte, a prefix first.
bool rowBefore(const Row& a, const Row& b);

// The cave's rows of one table, sorted, and the table's column names.
struct TableContent {
    std::vector<std::string> columns;
    std::vector<Row> rows;

    bool operator==(const TableContent&) const = default;
};

// Rows of `from` not in `without` (both sorted; a row twice counts twice).
std::vector<Row> rowsLess(const std::vector<Row>& from, const std::vector<Row>& without);

// What an edit changed in one table: the rows it took out (kept as "before")
// or put in ("after"), with the table's column names.
struct TableChange {
    std::size_t table = 0;
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

std::vector<uint8_t> encodedChanges(const std::vector<TableChange>& changes);
// Each change's rows sorted; throws CaveError for a table index of `tables` or more.
std::vector<TableChange> decodedChanges(std::span<const uint8_t> bytes, std::size_t tables);

}  // namespace quavin::caveinternal
