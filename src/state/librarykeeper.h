// Keeps downloads in the survey library for the window and the tool. A
// library that cannot take one (unwritable, locked, damaged, newer) never
// stops the download: the outcome says why, for the message bar and the log.
// The keeper owns the window's library service: its imports, like every
// other use of the library, run on the service's worker, one at a time and
// in the order given, so the window keeps painting.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library.h"
#include "libraryservice.h"

namespace quavin {

class MyHomePageState;

// A download to keep, owning its bytes (it outlives the state's buffer).
struct DownloadToKeep {
    std::vector<uint8_t> bytes;
    bool whole = true;
    int decodeYear = 0;
    LibraryTime made = LibraryTime::now();
    std::optional<std::string> sourcePath;
    std::optional<std::string> instrumentSerial;
    std::optional<std::string> instrumentName;
};

struct KeepOutcome {
    bool kept = false;
    QString text;  // "Kept in your library: ..." or "Not kept in your library (PATH): why"
    ImportResult result;
};

// The download the state's transfer buffer holds, with the instrument's name
// and USB serial number as read at the time.
DownloadToKeep downloadFromState(const MyHomePageState& state, bool whole, int decodeYear);

// Keeps the download in the library. Never throws.
KeepOutcome keepDownload(Library& library, const DownloadToKeep& download);
// The same through a service, waiting for it (the tool). Never throws.
KeepOutcome keepDownload(LibraryService& service, const DownloadToKeep& download);

class LibraryKeeper : public QObject {
    Q_OBJECT

public:
    explicit LibraryKeeper(QString path, QObject* parent = nullptr);
    // Waits for the imports already started.
    ~LibraryKeeper() override;

    const QString& path() const { return service_.path(); }
    // The one service of the window's library (corrections, caves, tabs).
    LibraryService& service() { return service_; }
    // The window's "keep downloads in the library" switch; keep() while off
    // does nothing.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // Starts keeping the download on the service's worker; kept() follows.
    void keep(DownloadToKeep download);
    // Waits until every import started has ended (tests, closing the window);
    // kept() follows once the caller's thread runs its events.
    void waitForDone();

signals:
    // On this object's thread, once per keep(), in order.
    void kept(const quavin::KeepOutcome& outcome);

private:
    QCoro::Task<> keepTask(DownloadToKeep download);

    LibraryService service_;
    bool enabled_ = true;
};

// The state's keepDownload (StateEnvironment) for this keeper.
std::function<void(DownloadToKeep)> keepFunction(LibraryKeeper& keeper);

// Shows each outcome in the state's message bar, after the message of the
// operation that made the download; one that failed also logs its line.
void reportOutcomes(LibraryKeeper& keeper, MyHomePageState& state);

}  // namespace quavin
