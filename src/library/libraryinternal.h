// What the library's files share (Library is public in library.h; its work
// is done in files by job):
//   libraryfile.cpp     the file's life: opened, created whole, refused, its errors
//   libraryimport.cpp   a download kept: raw bytes, sections and their versions
//   libraryread.cpp     sections, versions and downloads read back
//   libraryremoval.cpp  a download removed, unless that takes the caver's work
//   librarycheck.cpp    every kept byte compared with what was made of it
//   libraryrows.cpp     how a section's versions and shots are kept in rows
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "library.h"
#include "section.h"
#include "sqlitedb.h"

namespace quavin::libraryinternal {

// "the library PATH", as messages name the file.
std::string quoted(const std::string& path);

// A SQLite failure, in the caver's words, with the file named (libraryfile.cpp).
LibraryError libraryError(const sqlite::SqliteError& error, const std::string& path);

// "section P01 of 2025-06-01 10:22 (version 7)", a name's control
// characters shown as escapes.
std::string sectionLabel(const std::string& name, std::string_view surveyed, int64_t versionId);

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The one section a version's raw bytes hold; nothing when they hold another number.
std::optional<Section> decodeOne(std::span<const uint8_t> raw, int year);

// The columns of a kept shot, in the order shotFrom reads them.
extern const char* const kShotColumns;
// A shot read from the columns kShotColumns, starting at column c.
Shot shotFrom(const sqlite::Statement& row, int c);

// The version a section is listed by: the longest a whole download brought,
// else the longest; its figures are copied into the section's row. ?1 is the
// section's id.
extern const char* const kChooseCurrent;

}  // namespace quavin::libraryinternal
