#include "instrumentclient.h"

#include <QElapsedTimer>
#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "answerparser.h"
#include "clockbytes.h"
#include "commandline.h"
#include "exchangeerror.h"
#include "portsearch.h"

namespace quavin {
namespace {

constexpr unsigned kWriteTimeoutMs = 1000;

std::span<const uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

// Why a port would not open, from the library's error code. `inUse`: the
// port worked before, so a port that is gone (or any other failure) was lost.
LinkStatus openFailureStatus(const SerialError& failure, bool inUse) {
    const QString detail = QString::fromStdString(failure.message());
    switch (failure.code()) {
        case EACCES:
        case EPERM:
            return {LinkProblem::PermissionDenied, detail};
        case EBUSY:
        case EAGAIN:
            return {LinkProblem::PortBusy, detail};
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return {inUse ? LinkProblem::Lost : LinkProblem::NotFound, detail};
        default:
            return {inUse ? LinkProblem::Lost : LinkProblem::Other, detail};
    }
}

// The outcome of one search and preparation.
struct PortProbe {
    InstrumentFound found;
    std::unique_ptr<SerialPort> port;
};

// Finds the instrument and prepares its port: opens it, sets no flow control
// (without it the line eats the bytes 0x11 and 0x13 of a download), closes it.
PortProbe probeInstrument(SerialBackend& backend) {
    PortProbe probe;
    InstrumentFound& found = probe.found;
    try {
        found.address = QString::fromStdString(findInstrumentPort(backend));
        if (found.address.isEmpty()) {
            found.status = {LinkProblem::NotFound, {}};
            return probe;
        }
        probe.port = backend.portByName(found.address.toStdString());
        if (!probe.port) {  // the port vanished between the listing and the lookup
            found.status = {LinkProblem::NotFound, {}};
            return probe;
        }
        if (!probe.port->open()) {
            found.status = openFailureStatus(probe.port->openFailure(), false);
            return probe;
        }
        probe.port->flush();
        if (auto config = probe.port->readConfig()) {
            config->setFlowControlNone();
            probe.port->applyConfig(*config);
        }
        probe.port->close();
        found.connected = true;
    } catch (const SerialError& e) {
        if (probe.port) probe.port->close();
        found.connected = false;
        found.status = {LinkProblem::Other, QString::fromStdString(e.message())};
    }
    return probe;
}

}  // namespace

InstrumentClient::InstrumentClient(SerialBackend& backend, CollectTiming timing,
                                   std::function<LocalDateTime()> clock, QObject* parent)
    : QObject(parent), backend_(backend), timing_(timing), clock_(std::move(clock)) {}

InstrumentClient::~InstrumentClient() {
    connection_.shutDown();
}

void InstrumentClient::setBusy(bool busy) {
    busy_ = busy;
    emit busyChanged(busy);
}

QString InstrumentClient::findAddress() {
    return QString::fromStdString(findInstrumentPort(backend_));
}

QCoro::Task<std::optional<InstrumentFound>> InstrumentClient::findInstrument() {
    // The search takes its turn: the port is never replaced (nor opened
    // twice) while an exchange holds it.
    InstrumentConnection::Turn turn;
    try {
        turn = co_await connection_.takeTurn();
    } catch (const ExchangeRefusedError&) {
        co_return std::nullopt;
    }
    PortProbe probe = probeInstrument(backend_);
    connection_.replacePort(turn, std::move(probe.port));
    co_return probe.found;
}

// ---- The exchange ----

QCoro::Task<Answer> InstrumentClient::exchange(QString command) {
    // Waits while another exchange runs; the connection decides the order.
    const InstrumentConnection::Turn turn = co_await connection_.takeTurn();
    setBusy(true);
    SerialPort& port = openForExchange();
    const QString cmd = command.trimmed();
    Answer answer;
    try {
        co_await connection_.dropCancelledAnswer(timing_);
        sendLineWithEcho(port, cmd);
        answer = co_await finishByCommandWord(port, cmd);
    } catch (const std::exception& e) {
        failExchange(port, e);
        throw;
    }
    // "readfile" is closed too: a port left open stays locked by the operating
    // system and every later exchange would fail to open it.
    if (commandWord(cmd) != QLatin1String("readfile")) emit answerLogged();
    port.close();
    setBusy(false);
    co_return answer;
}

// Opens and flushes the port. A port that will not open ends the exchange:
// one log line, busy false and portFailed saying why, then PortOpenError.
SerialPort& InstrumentClient::openForExchange() {
    SerialPort* port = connection_.get();
    const bool opened = port != nullptr && port->open();
    if (port != nullptr) port->flush();
    if (opened) return *port;
    const LinkStatus why = port != nullptr ? openFailureStatus(port->openFailure(), true)
                                           : LinkStatus{LinkProblem::NotFound, {}};
    emit logged(QStringLiteral("Error Opening Port"));
    setBusy(false);
    emit portFailed(why);
    throw PortOpenError();
}

void InstrumentClient::sendLineWithEcho(SerialPort& port, const QString& cmd) {
    const QByteArray line = commandLine(cmd);
    const int written = port.blockingWrite(bytesOf(line), kWriteTimeoutMs);
    emit logged(echoLine(cmd, written, line.size()));
}

QCoro::Task<Answer> InstrumentClient::finishByCommandWord(SerialPort& port, const QString& cmd) {
    const QString word = commandWord(cmd);
    if (word == QLatin1String("getdata")) {
        emit downloadStarted();
        co_return co_await collectWholeAnswer(cmd);
    }
    if (word == QLatin1String("syncdatetime")) {
        sendClock(port);
        co_return Answer{};
    }
    Answer answer = co_await collectWholeAnswer(cmd);
    if (word == QLatin1String("readfile")) {
        // Closed before its owner asks where to save it: nothing is left to
        // read, and a dialog cancelled (or never answered) must not hold the
        // link open.
        port.close();
    } else if (!answer.bytes.empty()) {
        emit logged(answerText(answer.bytes, hiddenPassword(cmd)));
    }
    co_return answer;
}

QString InstrumentClient::answerText(const std::vector<uint8_t>& answer, const QString& hidden) {
    // Shown leniently: an answer with bytes that are not UTF-8 is still shown.
    QString text = decodeUtf8Lenient(answer);
    // An instrument that repeats the command ("Unknown command: ...") must
    // not show a WiFi password either.
    if (!hidden.isEmpty()) text.replace(hidden, QStringLiteral("********"));
    return text;
}

void InstrumentClient::sendClock(SerialPort& port) {
    const LocalDateTime now = clock_();
    const auto clock = clockBytes(now);
    const int accepted = port.nonblockingWrite(clock);
    emit logged(accepted == static_cast<int>(clock.size())
                    ? QStringLiteral("DateTime") + clockText(now) + QLatin1Char('\n')
                    : QStringLiteral("Error in DateTime\n"));
}

// A serial error (a pulled cable) or anything else ends the exchange with one
// line (an incomplete answer has said so already); the port is released so the
// next exchange can open it.
void InstrumentClient::failExchange(SerialPort& port, const std::exception& error) {
    port.close();
    const bool alreadyLogged = dynamic_cast<const IncompleteAnswerError*>(&error) != nullptr ||
                               dynamic_cast<const ExchangeCancelledError*>(&error) != nullptr;
    const auto* serial = dynamic_cast<const SerialError*>(&error);
    const QString reason = serial != nullptr ? QString::fromStdString(serial->message())
                                             : QString::fromUtf8(error.what());
    if (!alreadyLogged) emit logged(QStringLiteral("Error ") + reason);
    emit answerLogged();
    emit transferProgressed(std::nullopt);
    setBusy(false);
}

QCoro::Task<Answer> InstrumentClient::collectWholeAnswer(const QString& cmd) {
    const bool download = commandWord(cmd) == QLatin1String("getdata");
    QElapsedTimer clock;
    clock.start();
    lastProgressMs_ = -1;
    if (download) emit transferProgressed(TransferProgress{});
    std::function<void(std::size_t)> progress;
    if (download) progress = [&](std::size_t bytes) { reportProgress(bytes, clock.elapsed()); };
    Answer answer = co_await connection_.collect(timing_, std::move(progress));
    // A cancelled answer is not shown anywhere, not even as the last answer.
    emit answerCollected(answer.end == AnswerEnd::Cancelled ? std::vector<uint8_t>()
                                                            : answer.bytes);
    if (download) emit transferProgressed(std::nullopt);
    if (answer.failure) throw *answer.failure;  // what arrived was reported above
    if (answer.whole()) co_return answer;
    if (answer.end == AnswerEnd::Cancelled) {
        const QString line = echoText(cmd) + QStringLiteral(" cancelled: ") +
                             QString::number(answer.bytes.size()) +
                             QStringLiteral(" bytes arrived, nothing kept");
        emit logged(line);
        throw ExchangeCancelledError(line.toStdString());
    }
    const QString line = QStringLiteral("Incomplete answer to ") + echoText(cmd) +
                         QStringLiteral(": ") + QString::number(answer.bytes.size()) +
                         QStringLiteral(" bytes arrived, then silence without the end marker");
    emit logged(line);
    throw IncompleteAnswerError(line.toStdString());
}

// A progress line changes a few times a second, not per chunk.
void InstrumentClient::reportProgress(std::size_t bytes, qint64 elapsedMs) {
    if (lastProgressMs_ >= 0 && elapsedMs - lastProgressMs_ < 100) return;
    lastProgressMs_ = elapsedMs;
    emit transferProgressed(TransferProgress{bytes, elapsedMs});
}

// ---- Reads ----

// A read whose answer does not parse says so in one line, with the answer
// (shortened when long); the caller keeps what it had.
void InstrumentClient::refuseAnswer(const QString& command, const Answer& answer) {
    emit logged(QStringLiteral("Unexpected answer to ") + command + QStringLiteral(": \"") +
                answerForLog(answer.bytes) + QLatin1Char('"'));
    throw AnswerParseError("unexpected answer to " + command.toStdString());
}

QCoro::Task<QString> InstrumentClient::readText(QString command) {
    const Answer answer = co_await exchange(command);
    auto value = parseTextAnswer(answer.bytes);
    if (!value) refuseAnswer(command, answer);
    co_return *value;
}

QCoro::Task<int64_t> InstrumentClient::readInteger(QString command) {
    const Answer answer = co_await exchange(command);
    const auto value = parseIntegerAnswer(answer.bytes);
    if (!value) refuseAnswer(command, answer);
    co_return *value;
}

QCoro::Task<uint32_t> InstrumentClient::readColour(QString command) {
    const Answer answer = co_await exchange(command);
    const auto value = parseColourAnswer(answer.bytes);
    if (!value) refuseAnswer(command, answer);
    co_return *value;
}

QCoro::Task<QStringList> InstrumentClient::readList(QString command) {
    const Answer answer = co_await exchange(command);
    auto value = parseListAnswer(answer.bytes);
    if (!value) refuseAnswer(command, answer);
    co_return *value;
}

}  // namespace quavin
