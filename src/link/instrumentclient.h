// The instrument client: the protocol with the Quavin, shared by the window
// and the quavin tool. It finds the instrument and prepares its port, runs one
// command exchange at a time over the instrument connection (its turn, the
// line and its echo, the answer finished by command word, the port closed)
// and reads identity, settings, colours and lists as values. It keeps no
// record of what it read: it reports what happened as return values and
// signals (a log line, busy, the answer collected, progress, a port that
// would not open), and its owner turns them into fields and messages.
//
// Everything runs on the UI thread. An operation that ends early throws:
// PortOpenError, IncompleteAnswerError, ExchangeCancelledError,
// ExchangeRefusedError, AnswerParseError (after its log line) or SerialError.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "answercollector.h"
#include "instrumentconnection.h"
#include "linkproblem.h"
#include "localdatetime.h"
#include "serialbackend.h"

namespace quavin {

// What one search for the instrument found.
struct InstrumentFound {
    QString address;  // empty when no port carries the instrument
    bool connected = false;
    LinkStatus status;
};

// How far a running download has come.
struct TransferProgress {
    std::size_t bytes = 0;
    qint64 elapsedMs = 0;
};

class InstrumentClient : public QObject {
    Q_OBJECT

public:
    // clock: the local time "syncdatetime" sends. timing: how answers are
    // collected (100 waits of 20 ms of silence end one in the product).
    explicit InstrumentClient(SerialBackend& backend, CollectTiming timing = {},
                              std::function<LocalDateTime()> clock = &LocalDateTime::now,
                              QObject* parent = nullptr);
    // Shuts the connection down: nothing runs or waits afterwards.
    ~InstrumentClient() override;

    // The connection that owns the port handle.
    InstrumentConnection& connection() { return connection_; }
    const InstrumentConnection& connection() const { return connection_; }
    // True while an exchange runs (from its turn to the port's close).
    bool busy() const { return busy_; }

    // The port that carries the instrument's product string, or empty.
    QString findAddress();
    // Finds the instrument, opens its port to set no flow control and closes
    // it, in its own turn on the connection; the port found replaces the
    // connection's. Nothing when the connection was shut down meanwhile.
    // Never throws out of the search.
    QCoro::Task<std::optional<InstrumentFound>> findInstrument();

    // One exchange: waits for its turn, opens the port, sends the line and
    // logs its echo, finishes the answer by command word ("getdata" reports
    // progress, "syncdatetime" sends the clock, other answers are logged,
    // "readfile"'s is only returned), closes the port and returns the answer.
    QCoro::Task<Answer> exchange(QString command);

    // Reads that parse their answer; one that does not parse logs "Unexpected
    // answer to ..." and throws AnswerParseError.
    QCoro::Task<QString> readText(QString command);
    QCoro::Task<int64_t> readInteger(QString command);
    QCoro::Task<uint32_t> readColour(QString command);
    QCoro::Task<QStringList> readList(QString command);

    // Ends the running exchange now (its port closed, "cancelled" logged).
    void cancel() { connection_.cancel(); }
    // cancel(), and every waiting and later request is refused.
    void shutDown() { connection_.shutDown(); }

    // The answer as the log shows it: leniently decoded, `hidden` masked.
    static QString answerText(const std::vector<uint8_t>& answer, const QString& hidden);

signals:
    // A line for the exchange log (echo, answer, error, clock).
    void logged(const QString& line);
    void busyChanged(bool busy);
    // Every answer collected, whole or not (empty when cancelled): the
    // transfer buffer of the window.
    void answerCollected(const std::vector<uint8_t>& bytes);
    // "getdata" was sent: what an earlier download listed is replaced.
    void downloadStarted();
    // A download's progress, a few times a second; nothing when it ended.
    void transferProgressed(std::optional<TransferProgress> progress);
    // The port would not open: the instrument is not reachable, and why.
    void portFailed(const LinkStatus& why);
    // An exchange whose answer was logged ended: the log's end is worth showing.
    void answerLogged();

private:
    SerialPort& openForExchange();
    void sendLineWithEcho(SerialPort& port, const QString& cmd);
    QCoro::Task<Answer> finishByCommandWord(SerialPort& port, const QString& cmd);
    void sendClock(SerialPort& port);
    void failExchange(SerialPort& port, const std::exception& error);
    QCoro::Task<Answer> collectWholeAnswer(const QString& cmd);
    void reportProgress(std::size_t bytes, qint64 elapsedMs);
    void setBusy(bool busy);
    [[noreturn]] void refuseAnswer(const QString& command, const Answer& answer);

    SerialBackend& backend_;
    CollectTiming timing_;
    std::function<LocalDateTime()> clock_;
    InstrumentConnection connection_;
    bool busy_ = false;
    qint64 lastProgressMs_ = -1;
};

}  // namespace quavin
