// SQLite's file locks made safe from the rest of the process. Linux drops
// every POSIX record lock a process holds on a file as soon as the process
// closes any descriptor of that file: a file dialog listing the library's
// folder, a thumbnailer or a check that opens and closes it would silently
// take the library's locks away, and another program would then take itself
// for the last user and delete the write-ahead log the window still writes.
//
// useOpenFileDescriptionLocks() gives SQLite's unix VFS Linux open file
// description locks instead, which only a close of the descriptor that
// holds them releases. All connections of the process to one file still
// share their locks as SQLite expects (it keeps one lock state per file and
// may take a lock through one connection's descriptor and release it through
// another's): every lock of one file is taken through one process-wide
// description of it, kept until SQLite closes its last descriptor of the file
// that took a lock. Locks of other programs, old builds included, conflict
// with these as before.
#pragma once

namespace quavin::sqlite {

// Installs the locks once per process; call before any connection opens
// (Database does). Returns false when this SQLite has no replaceable system
// calls (the locks then stay SQLite's own).
bool useOpenFileDescriptionLocks();

}  // namespace quavin::sqlite
