// The window's side of the one output rule (see outputfile.h): the save dialog
// chooses, the format's suffix is added, the user is asked before a file is
// replaced, and the write runs on a worker thread so the window keeps painting
// while a workbook or a large export is written and synced.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "savedialog.h"
#include "sectionlist.h"

namespace quavin {

// The path of a file name as the system takes it (the locale's encoding),
// for every file the window reads or writes.
std::string nativePath(const QString& path);

// The path to write: the name chosen with request.suffix. When the suffix made
// a new name that exists, the dialog asked about another file, so the user is
// asked here. Nothing for no answer, a cancel or a "no".
QCoro::Task<std::optional<QString>> chooseOutputPath(SaveDialog& dialog, SaveRequest request);

// Why nothing can be written at path (a folder, a folder that does not exist,
// no permission), in the words the window's messages use; nothing when it looks writable.
std::optional<QString> outputRefusal(const QString& path);

// A copy of the list for a worker to write from, made a few thousand sections
// at a time with the event loop running in between, so that copying a full
// memory (some 460,000 shots) never holds the window for more than a few
// milliseconds. A list that changes meanwhile (a download clears it before it
// fills it, an opened file appends) is seen by its size or its storage moving,
// and the copy starts again; after a few tries it is made in one go.
QCoro::Task<std::shared_ptr<const SectionList>> copyInSteps(const SectionList& list);

// The threads the writes run on: their own pool, at a lower scheduling
// priority than the window's thread, so that on a busy machine the window
// is served first. Tests wait on it (waitForDone) before they look at a result.
QThreadPool& outputWriters();

// Checks path (outputRefusal), then runs write(nativePath(path)) on a worker
// thread and completes on the calling thread: nothing when the file was
// written, else the reason (the FileWriteError's, or any exception's). write
// must not touch anything the window may change meanwhile: give it a copy or
// data that stays put until the task completes.
QCoro::Task<std::optional<QString>> writeOutputOffThread(
    QString path, std::function<void(const std::string& nativePath)> write);

// The same for an export that is a folder of files: checks the folder
// (unwritableFolderReason) instead of a file, then runs write(nativePath(folder))
// on a worker thread; write makes the folder (writeOutputFolder).
QCoro::Task<std::optional<QString>> writeFolderOffThread(
    QString folder, std::function<void(const std::string& nativePath)> write);

}  // namespace quavin
