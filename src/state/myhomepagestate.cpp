#include "myhomepagestate.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <span>

#include "answercollector.h"
#include "answerparser.h"
#include "clockbytes.h"
#include "commandline.h"
#include "dmpformat.h"
#include "excelexport.h"
#include "exchangeerror.h"
#include "filewriter.h"
#include "outputfile.h"
#include "outputservice.h"
#include "portsearch.h"
#include "quavinversion.h"
#include "savedialog.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

constexpr unsigned kWriteTimeoutMs = 1000;

std::span<const uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

std::string_view charsOf(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool hasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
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

// The outcome of one search and preparation, published in one update.
struct PortProbe {
    QString address;
    std::unique_ptr<SerialPort> port;
    bool connected = false;
    LinkStatus status;
};

// Finds the instrument and prepares its port: opens it, sets no flow control
// (without it the line eats the bytes 0x11 and 0x13 of a download), closes it.
PortProbe probeInstrument(SerialBackend& backend) {
    PortProbe probe;
    try {
        probe.address = QString::fromStdString(findInstrumentPort(backend));
        if (probe.address.isEmpty()) {
            probe.status = {LinkProblem::NotFound, {}};
            return probe;
        }
        probe.port = backend.portByName(probe.address.toStdString());
        if (!probe.port) {  // the port vanished between the listing and the lookup
            probe.status = {LinkProblem::NotFound, {}};
            return probe;
        }
        if (!probe.port->open()) {
            probe.status = openFailureStatus(probe.port->openFailure(), false);
            return probe;
        }
        probe.port->flush();
        if (auto config = probe.port->readConfig()) {
            config->setFlowControlNone();
            probe.port->applyConfig(*config);
        }
        probe.port->close();
        probe.connected = true;
    } catch (const SerialError& e) {
        if (probe.port) probe.port->close();
        probe.connected = false;
        probe.status = {LinkProblem::Other, QString::fromStdString(e.message())};
    }
    return probe;
}

}  // namespace

MyHomePageState::MyHomePageState(SerialBackend& backend, SaveDialog& dialog,
                                 StateEnvironment environment, QObject* parent)
    : QObject(parent), backend_(backend), dialog_(dialog), environment_(std::move(environment)) {
    retryTimer_.setInterval(environment_.retryInterval);
    connect(&retryTimer_, &QTimer::timeout, this, &MyHomePageState::retryConnection);
    // The corrections read again from the library show at once.
    connect(&corrections, &CorrectionBook::updated, this, [this] { emit changed(); });
}

// Nothing may resume into the state once it is gone: the connection's
// shutdown ends the running exchange and refuses every waiting one now, each
// running to its end (and its log line) before the fields go. An operation
// suspended in a dialog resumes only when its dialog answers, and the
// window's dialogs go with the window.
MyHomePageState::~MyHomePageState() {
    retryTimer_.stop();
    shutDown();
}

// ---- State update and start-up ----

void MyHomePageState::setState(const std::function<void()>& change) {
    change();
    emit changed();
}

void MyHomePageState::appendLog(const QString& line) {
    setState([&] { cliLog.append(line); });
}

void MyHomePageState::showMessage(UserMessage::Kind kind, const QString& text) {
    setState([&] {
        const quint64 serial = message ? message->serial + 1 : 1;
        message = UserMessage{kind, text, serial};
    });
}

// A file the user asked for that was not written is said in the log: a
// silent failure would read as success.
void MyHomePageState::logWriteError(const QString& path, const QString& reason) {
    appendLog(QStringLiteral("Error writing ") + path + QStringLiteral(": ") + reason);
}

// The file appears whole or not at all, by the one output rule (its folder
// must exist), written on a worker thread from a copy of the bytes.
QCoro::Task<> MyHomePageState::writeFileOrLog(const QString& path, std::string bytes) {
    // Named, not temporaries in the co_await: GCC 12 destroys those twice.
    std::function<void(const std::string&)> write =
        [bytes = std::move(bytes)](const std::string& target) { writeOutputBytes(target, bytes); };
    const QString target = path;
    const QPointer<MyHomePageState> self(this);  // gone when the window closed meanwhile
    const auto failure = co_await writeOutputOffThread(target, std::move(write));
    if (self && failure) logWriteError(path, *failure);
}

void MyHomePageState::startUp() {
    cliScrollController.addListener([this] {
        if (!cliScrollController.hasClients() || !scrollToEnd) return;
        cliScrollController.jumpToMaxScrollExtent();
        scrollToEnd = false;  // a plain write: nothing to rebuild for it
    });
    launch(_initPackageInfo());
    retrying_ = true;
    launch(initQuavinPort());
    followConnection();
}

void MyHomePageState::followConnection() {
    if (!retrying_) return;
    if (connected) {
        retryTimer_.stop();
    } else if (!retryTimer_.isActive()) {
        retryTimer_.start();
    }
}

void MyHomePageState::launch(QCoro::Task<> task) {
    // Errors of an exchange were logged where they happened, and an answer
    // that does not parse shows nothing by design; drop them here.
    [](QCoro::Task<> running) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (const SerialError&) {
        } catch (const PortOpenError&) {
        } catch (const AnswerParseError&) {
        } catch (const IncompleteAnswerError&) {
        } catch (const ExchangeCancelledError&) {
        } catch (const ExchangeRefusedError&) {
        } catch (const std::exception& e) {
            qWarning() << "quavin-link: operation failed:" << e.what();
        }
    }(std::move(task));
}

QCoro::Task<> MyHomePageState::_initPackageInfo() {
    const QString version = environment_.version.value_or(QString::fromLatin1(kVersion));
    if (version.isEmpty()) co_return;  // unavailable: the title bar keeps "Unknown"
    setState([&] {
        packageInfo.appName = QStringLiteral("Quavin Link");
        packageInfo.packageName = QStringLiteral("quavin-link");
        packageInfo.version = version;
    });
}

// ---- Port search and start-up ----

QString MyHomePageState::getQuavinAddress() {
    return QString::fromStdString(findInstrumentPort(backend_));
}

QCoro::Task<> MyHomePageState::initQuavinPort() {
    {
        // The search takes its turn: the port is never replaced (nor opened
        // twice) while an exchange holds it.
        InstrumentConnection::Turn turn;
        try {
            turn = co_await quavinPort.takeTurn();
        } catch (const ExchangeRefusedError&) {
            co_return;
        }
        PortProbe probe = probeInstrument(backend_);
        setState([&] {
            portAddress = probe.address;
            quavinPort.replacePort(turn, std::move(probe.port));
            connected = probe.connected;
            // A lost instrument that is still away stays "lost": it says more than "none found".
            const bool stillAway = linkStatus.problem == LinkProblem::Lost &&
                                   probe.status.problem == LinkProblem::NotFound;
            if (!stillAway) linkStatus = probe.status;
        });
    }
    followConnection();
    if (!connected) co_return;
    // The identity chain stops at the first read that fails.
    co_await getCurrentName();
    co_await getTimeON();
    co_await getTimeSurvey();
}

void MyHomePageState::retryConnection() {
    if (busy || connected || quavinPort.inUse() || quavinPort.shutDownCalled()) return;
    launch(initQuavinPort());
}

// ---- Command exchange ----

QCoro::Task<Answer> MyHomePageState::exchange(QString command) {
    // Waits while another exchange runs; the connection decides the order.
    const InstrumentConnection::Turn turn = co_await quavinPort.takeTurn();
    setState([&] { busy = true; });
    SerialPort& port = openForExchange();
    const QString cmd = command.trimmed();
    Answer answer;
    try {
        co_await quavinPort.dropCancelledAnswer(environment_.collectTiming);
        sendLineWithEcho(port, cmd);
        answer = co_await finishByCommandWord(port, cmd);
    } catch (const std::exception& e) {
        failExchange(port, e);
        throw;
    }
    // "readfile" is closed too: a port left open stays locked by the operating
    // system and every later exchange would fail to open it.
    if (commandWord(cmd) != QLatin1String("readfile")) scrollToEnd = true;
    port.close();
    setState([&] { busy = false; });
    co_return answer;
}

QCoro::Task<> MyHomePageState::executeCLIAsync(QString command) {
    co_await exchange(std::move(command));
}

void MyHomePageState::cancelExchange() {
    quavinPort.cancel();
}

void MyHomePageState::shutDown() {
    retrying_ = false;
    retryTimer_.stop();
    quavinPort.shutDown();
}

// Opens and flushes the port. A port that will not open ends the exchange:
// one log line, connected false and linkStatus saying why, then PortOpenError.
SerialPort& MyHomePageState::openForExchange() {
    SerialPort* port = quavinPort.get();
    const bool opened = port != nullptr && port->open();
    if (port != nullptr) port->flush();
    if (opened) return *port;
    const LinkStatus why = port != nullptr ? openFailureStatus(port->openFailure(), true)
                                           : LinkStatus{LinkProblem::NotFound, {}};
    setState([&] {
        cliLog.append(QStringLiteral("Error Opening Port"));
        busy = false;
        connected = false;
        linkStatus = why;
    });
    followConnection();
    throw PortOpenError();
}

void MyHomePageState::sendLineWithEcho(SerialPort& port, const QString& cmd) {
    const QByteArray line = commandLine(cmd);
    const int written = port.blockingWrite(bytesOf(line), kWriteTimeoutMs);
    setState([&] { cliLog.append(echoLine(cmd, written, line.size())); });
}

QCoro::Task<Answer> MyHomePageState::finishByCommandWord(SerialPort& port, const QString& cmd) {
    const QString word = commandWord(cmd);
    if (word == QLatin1String("getdata")) {
        setState([&] { document.clear(); });
        co_return co_await collectWholeAnswer(cmd);
    }
    if (word == QLatin1String("syncdatetime")) {
        sendClock(port);
        co_return Answer{};
    }
    Answer answer = co_await collectWholeAnswer(cmd);
    if (word == QLatin1String("readfile")) {
        // The port is closed before the dialog: nothing is left to read, and a
        // dialog cancelled (or never answered) must not hold the link open.
        port.close();
        co_await saveFile(answer.bytes);
    } else if (!answer.bytes.empty()) {
        displayAnswer(hiddenPassword(cmd));
    }
    co_return answer;
}

void MyHomePageState::sendClock(SerialPort& port) {
    const LocalDateTime now = environment_.clock();
    const auto clock = clockBytes(now);
    const int accepted = port.nonblockingWrite(clock);
    setState([&] {
        cliLog.append(accepted == static_cast<int>(clock.size())
                          ? QStringLiteral("DateTime") + clockText(now) + QLatin1Char('\n')
                          : QStringLiteral("Error in DateTime\n"));
    });
}

// A serial error (a pulled cable) or anything else ends the exchange with one
// line (an incomplete answer has said so already); the port is released so the
// next exchange can open it.
void MyHomePageState::failExchange(SerialPort& port, const std::exception& error) {
    port.close();
    const bool alreadyLogged = dynamic_cast<const IncompleteAnswerError*>(&error) != nullptr ||
                               dynamic_cast<const ExchangeCancelledError*>(&error) != nullptr;
    const auto* serial = dynamic_cast<const SerialError*>(&error);
    const QString reason = serial != nullptr ? QString::fromStdString(serial->message())
                                             : QString::fromUtf8(error.what());
    setState([&] {
        if (!alreadyLogged) cliLog.append(QStringLiteral("Error ") + reason);
        scrollToEnd = true;
        busy = false;
        transferProgress.reset();
    });
}

void MyHomePageState::onExecuteCLICommand(const QString& command) {
    launch(runTypedCommand(command));
}

QCoro::Task<> MyHomePageState::runTypedCommand(QString command) {
    if (commandWord(command.trimmed()) != QLatin1String("getdata")) {
        co_await executeCLIAsync(command);
        co_return;
    }
    // Typed, it lists what it brought as Read Data does, and says so in one line.
    const std::size_t listed = co_await downloadAndList();
    appendLog(QStringLiteral("getdata: %1 bytes, %2")
                  .arg(transferBuffer.size())
                  .arg(listed == 1 ? QStringLiteral("1 section")
                                   : QStringLiteral("%1 sections").arg(listed)));
}

QCoro::Task<Answer> MyHomePageState::collectWholeAnswer(const QString& cmd) {
    const bool download = commandWord(cmd) == QLatin1String("getdata");
    QElapsedTimer clock;
    clock.start();
    lastProgressMs_ = -1;
    if (download) setState([&] { transferProgress = TransferProgress{}; });
    std::function<void(std::size_t)> progress;
    if (download) progress = [&](std::size_t bytes) { reportProgress(bytes, clock.elapsed()); };
    Answer answer = co_await quavinPort.collect(environment_.collectTiming, std::move(progress));
    // A cancelled answer is not shown anywhere, not even as the last answer.
    transferBuffer = answer.end == AnswerEnd::Cancelled ? std::vector<uint8_t>() : answer.bytes;
    if (download) setState([&] { transferProgress.reset(); });
    if (answer.failure) throw *answer.failure;  // what arrived stays in transferBuffer
    if (answer.whole()) co_return answer;
    if (answer.end == AnswerEnd::Cancelled) {
        const QString line = echoText(cmd) + QStringLiteral(" cancelled: ") +
                             QString::number(answer.bytes.size()) +
                             QStringLiteral(" bytes arrived, nothing kept");
        appendLog(line);
        throw ExchangeCancelledError(line.toStdString());
    }
    const QString line = QStringLiteral("Incomplete answer to ") + echoText(cmd) +
                         QStringLiteral(": ") + QString::number(answer.bytes.size()) +
                         QStringLiteral(" bytes arrived, then silence without the end marker");
    appendLog(line);
    throw IncompleteAnswerError(line.toStdString());
}

// The Data tab's progress line changes a few times a second, not per chunk.
void MyHomePageState::reportProgress(std::size_t bytes, qint64 elapsedMs) {
    if (lastProgressMs_ >= 0 && elapsedMs - lastProgressMs_ < 100) return;
    lastProgressMs_ = elapsedMs;
    setState([&] { transferProgress = TransferProgress{bytes, elapsedMs}; });
}

QCoro::Task<> MyHomePageState::waitAnswerAsync() {
    const Answer answer = co_await quavinPort.collect(environment_.collectTiming);
    transferBuffer = answer.bytes;
}

void MyHomePageState::displayAnswer(const QString& hidden) {
    // Shown leniently: an answer with bytes that are not UTF-8 is still shown.
    QString text = decodeUtf8Lenient(transferBuffer);
    // An instrument that repeats the command ("Unknown command: ...") must
    // not show a WiFi password either.
    if (!hidden.isEmpty()) text.replace(hidden, QStringLiteral("********"));
    setState([&] { cliLog.append(text); });
}

QCoro::Task<> MyHomePageState::saveFile(std::vector<uint8_t> answer) {
    const QPointer<MyHomePageState> self(this);  // gone when the window closed meanwhile
    const auto path = co_await dialog_.chooseSavePath(QStringLiteral("Save File"));
    if (!self || !path || path->isEmpty()) co_return;
    // Named, not a temporary in the co_await: GCC 12 destroys those twice.
    std::string bytes(charsOf(answer));
    co_await writeFileOrLog(*path, std::move(bytes));
}

// ---- Reads and writes of the instrument's settings ----

namespace {

// A read whose answer does not parse says so in one line, with the answer
// (shortened when long), and leaves its field as it was.
template <typename T>
T parsedOrThrow(MyHomePageState& state, std::optional<T> value, const QString& command,
                const Answer& answer) {
    if (value) return std::move(*value);
    state.appendLog(QStringLiteral("Unexpected answer to ") + command + QStringLiteral(": \"") +
                    answerForLog(answer.bytes) + QLatin1Char('"'));
    throw AnswerParseError("unexpected answer to " + command.toStdString());
}

}  // namespace

QCoro::Task<> MyHomePageState::readInteger(QString command, int64_t MyHomePageState::*field) {
    const Answer answer = co_await exchange(command);
    const int64_t value = parsedOrThrow(*this, parseIntegerAnswer(answer.bytes), command, answer);
    setState([&] { this->*field = value; });
}

QCoro::Task<> MyHomePageState::getCurrentName() {
    const Answer answer = co_await exchange(QStringLiteral("getname"));
    const QString name =
        parsedOrThrow(*this, parseTextAnswer(answer.bytes), QStringLiteral("getname"), answer);
    setState([&] { deviceName = name; });
}

QCoro::Task<> MyHomePageState::getTimeON() {
    return readInteger(QStringLiteral("gettimeon"), &MyHomePageState::timeOn);
}
QCoro::Task<> MyHomePageState::getTimeSurvey() {
    return readInteger(QStringLiteral("gettimesurvey"), &MyHomePageState::timeSurvey);
}

// ---- The settings table's settings ----

namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString writeLine(const InstrumentSetting& setting, int64_t value) {
    return QString::fromStdString(writeCommandFor(setting, value));
}

// Why an operation ended early, in words for the message bar.
QString failureReason(const std::exception& error) {
    if (const auto* serial = dynamic_cast<const SerialError*>(&error)) {
        return QString::fromStdString(serial->message());
    }
    return QString::fromUtf8(error.what());
}

}  // namespace

QCoro::Task<> MyHomePageState::readSetting(const InstrumentSetting& setting) {
    return readInteger(qtext(setting.readCommand), setting.field);
}

QCoro::Task<> MyHomePageState::writeSetting(const InstrumentSetting& setting, int64_t value) {
    if (setting.writeWaitsForRead) {
        co_await changeSetting(setting, value);
    } else {
        co_await sendSettingWrite(setting, value);
        launch(confirmSetting(setting, value));  // its exchange starts now; the write goes on
    }
}

QCoro::Task<> MyHomePageState::changeSetting(const InstrumentSetting& setting, int64_t value) {
    co_await sendSettingWrite(setting, value);
    co_await confirmSetting(setting, value);
}

QCoro::Task<> MyHomePageState::sendSettingWrite(const InstrumentSetting& setting, int64_t value) {
    try {
        co_await executeCLIAsync(writeLine(setting, value));
    } catch (const std::exception& e) {
        showMessage(UserMessage::Kind::Error,
                    qtext(setting.title) + QStringLiteral(" was not changed: ") + failureReason(e));
        throw;
    }
}

// The instrument's answer to a write is not examined: what it took shows in
// the read back, and the message says so when that is not what was asked.
QCoro::Task<> MyHomePageState::confirmSetting(const InstrumentSetting& setting, int64_t requested) {
    const QString title = qtext(setting.title);
    const QString asked = QString::fromStdString(valueLabel(setting, requested));
    try {
        co_await readSetting(setting);
    } catch (const std::exception& e) {
        showMessage(UserMessage::Kind::Error, title + QStringLiteral(" may not be ") + asked +
                                                  QStringLiteral(": reading it back failed (") +
                                                  failureReason(e) + QLatin1Char(')'));
        throw;
    }
    const int64_t now = this->*setting.field;
    const QString shown = QString::fromStdString(valueLabel(setting, now));
    if (now == requested) {
        showMessage(UserMessage::Kind::Success, title + QStringLiteral(" set to ") + shown);
    } else {
        showMessage(UserMessage::Kind::Error, title + QStringLiteral(" is still ") + shown +
                                                  QStringLiteral(": the Quavin did not take ") +
                                                  asked);
    }
}

QCoro::Task<> MyHomePageState::getCurrentXCompass() {
    return readSetting(instrumentSetting(SettingId::XCompass));
}
QCoro::Task<> MyHomePageState::setXCompass(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::XCompass), v);
}
QCoro::Task<> MyHomePageState::getCurrentYCompass() {
    return readSetting(instrumentSetting(SettingId::YCompass));
}
QCoro::Task<> MyHomePageState::setYCompass(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::YCompass), v);
}
QCoro::Task<> MyHomePageState::getCurrentZCompass() {
    return readSetting(instrumentSetting(SettingId::ZCompass));
}
QCoro::Task<> MyHomePageState::setZCompass(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::ZCompass), v);
}
QCoro::Task<> MyHomePageState::getCurrentTimeFormat() {
    return readSetting(instrumentSetting(SettingId::TimeFormat));
}
QCoro::Task<> MyHomePageState::setTimeFormat(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::TimeFormat), v);
}
QCoro::Task<> MyHomePageState::getCurrentDateFormat() {
    return readSetting(instrumentSetting(SettingId::DateFormat));
}
QCoro::Task<> MyHomePageState::setDateFormat(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::DateFormat), v);
}
QCoro::Task<> MyHomePageState::getCurrentCalMode() {
    return readSetting(instrumentSetting(SettingId::CalMode));
}
QCoro::Task<> MyHomePageState::setCalMode(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::CalMode), v);
}
QCoro::Task<> MyHomePageState::getCurrentDoubleTap() {
    return readSetting(instrumentSetting(SettingId::DoubleTap));
}
QCoro::Task<> MyHomePageState::setCurrentDoubleTap(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::DoubleTap), v);
}
QCoro::Task<> MyHomePageState::getCurrentsafetySwitchON() {
    return readSetting(instrumentSetting(SettingId::SafetySwitch));
}
QCoro::Task<> MyHomePageState::setCurrentsafetySwitchON(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::SafetySwitch), v);
}
QCoro::Task<> MyHomePageState::getCurrentClickThreshold() {
    return readSetting(instrumentSetting(SettingId::SliderButton));
}
QCoro::Task<> MyHomePageState::setClickThreshold(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::SliderButton), v);
}
QCoro::Task<> MyHomePageState::getCurrentBMClickDurationFactor() {
    return readSetting(instrumentSetting(SettingId::BasicMode));
}
QCoro::Task<> MyHomePageState::setBMDurationFactor(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::BasicMode), v);
}
QCoro::Task<> MyHomePageState::getCurrentStabilizationFactor() {
    return readSetting(instrumentSetting(SettingId::Stabilization));
}
QCoro::Task<> MyHomePageState::setStabilizationFactor(int64_t v) {
    return writeSetting(instrumentSetting(SettingId::Stabilization), v);
}

// ---- Colour scheme ----

namespace {

struct ColourSlot {
    const char* word;
    uint32_t MyHomePageState::*field;
};

constexpr ColourSlot kColourSlots[] = {
    {"readinga", &MyHomePageState::colorReadingA},   {"readingb", &MyHomePageState::colorReadingB},
    {"standby", &MyHomePageState::colorStandBy},     {"ready", &MyHomePageState::colorReady},
    {"stabilize", &MyHomePageState::colorStabilize},
};

}  // namespace

QCoro::Task<> MyHomePageState::getCurrentColorScheme() {
    for (const ColourSlot& slot : kColourSlots) {
        const QString command = QStringLiteral("getcolor ") + QLatin1String(slot.word);
        const Answer answer = co_await exchange(command);
        const uint32_t colour =
            parsedOrThrow(*this, parseColourAnswer(answer.bytes), command, answer);
        setState([&] { this->*slot.field = colour; });
    }
}

QCoro::Task<> MyHomePageState::writeColour(const char* slotWord, uint32_t MyHomePageState::*field) {
    setState([&] { this->*field = pickerColor; });
    co_await executeCLIAsync(QStringLiteral("setcolor ") + QLatin1String(slotWord) +
                             QLatin1Char(' ') + QString::number(pickerColor));
}

QCoro::Task<> MyHomePageState::setCurrentColorSchemeReadingA() {
    return writeColour("readinga", &MyHomePageState::colorReadingA);
}
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReadingB() {
    return writeColour("readingb", &MyHomePageState::colorReadingB);
}
QCoro::Task<> MyHomePageState::setCurrentColorSchemeStandBy() {
    return writeColour("standby", &MyHomePageState::colorStandBy);
}
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReady() {
    return writeColour("ready", &MyHomePageState::colorReady);
}
QCoro::Task<> MyHomePageState::setCurrentColorSchemeStabilize() {
    return writeColour("stabilize", &MyHomePageState::colorStabilize);
}

QCoro::Task<> MyHomePageState::resetColorScheme() {
    co_await executeCLIAsync(QStringLiteral("defaultcolorscheme"));
    co_await getCurrentColorScheme();
}

void MyHomePageState::changeColor(uint32_t colour) {
    setState([&] { pickerColor = colour; });
}

// ---- WiFi networks and the clock ----

QCoro::Task<> MyHomePageState::getCurrentWifiList() {
    const Answer answer = co_await exchange(QStringLiteral("listwifinet"));
    const QStringList networks =
        parsedOrThrow(*this, parseListAnswer(answer.bytes), QStringLiteral("listwifinet"), answer);
    setState([&] { wifiList = networks; });
}

QCoro::Task<> MyHomePageState::addToWifiList(QString name, QString password) {
    // A line break would end the command early and send the rest as a second
    // command to the instrument.
    if (hasControlCharacter(name) || hasControlCharacter(password)) {
        appendLog(QStringLiteral(
            "Error: a WiFi name or password must not contain line breaks or control characters"));
        co_return;
    }
    co_await executeCLIAsync(QStringLiteral("addwifinet ") + name + QLatin1Char(' ') + password);
    co_await getCurrentWifiList();
}

QCoro::Task<> MyHomePageState::removeFromWifiList(QString name) {
    co_await executeCLIAsync(QStringLiteral("removewifinet ") + name);
    co_await getCurrentWifiList();
}

QCoro::Task<> MyHomePageState::onSyncDateTime() {
    co_await executeCLIAsync(QStringLiteral("syncdatetime"));
    // The exchange says in the log whether the instrument took every clock byte.
    if (cliLog.last().startsWith(QStringLiteral("Error in DateTime"))) {
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("The clock was not set: the Quavin did not take the time"));
        co_return;
    }
    const LocalDateTime now = environment_.clock();
    showMessage(UserMessage::Kind::Success,
                QStringLiteral("Clock set to ") + QString::asprintf("%04d-%02d-%02d %02d:%02d",
                                                                    now.year, now.month, now.day,
                                                                    now.hour, now.minute));
}

}  // namespace quavin
