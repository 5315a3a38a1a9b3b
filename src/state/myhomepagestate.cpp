#include "myhomepagestate.h"

#include <QDebug>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <span>

#include "answercollector.h"
#include "answerparser.h"
#include "backgroundtask.h"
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

std::string_view charsOf(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool hasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

MyHomePageState::MyHomePageState(SerialBackend& backend, SaveDialog& dialog,
                                 StateEnvironment environment, QObject* parent)
    : QObject(parent),
      backend_(backend),
      dialog_(dialog),
      environment_(std::move(environment)),
      instrument_(backend, environment_.collectTiming, environment_.clock),
      settings_(instrument_, [this] { emit changed(); }) {
    retryTimer_.setInterval(environment_.retryInterval);
    connect(&retryTimer_, &QTimer::timeout, this, &MyHomePageState::retryConnection);
    followInstrument();
    // The corrections read again from the library show at once.
    connect(&corrections, &CorrectionBook::updated, this, [this] { emit changed(); });
}

void MyHomePageState::followInstrument() {
    connect(&instrument_, &InstrumentClient::logged, this, &MyHomePageState::appendLog);
    connect(&instrument_, &InstrumentClient::busyChanged, this,
            [this](bool running) { setState([&] { busy = running; }); });
    connect(&instrument_, &InstrumentClient::answerCollected, this,
            [this](const std::vector<uint8_t>& bytes) { transferBuffer = bytes; });
    connect(&instrument_, &InstrumentClient::downloadStarted, this,
            [this] { setState([&] { document_.clear(); }); });
    connect(&instrument_, &InstrumentClient::transferProgressed, this,
            [this](std::optional<TransferProgress> progress) {
                setState([&] { transferProgress = progress; });
            });
    // A plain write: the end of the exchange (busy false) refreshes the window.
    connect(&instrument_, &InstrumentClient::answerLogged, this, [this] { scrollToEnd = true; });
    connect(&instrument_, &InstrumentClient::portFailed, this, [this](const LinkStatus& why) {
        setState([&] {
            connected = false;
            linkStatus = why;
        });
        followConnection();
    });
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

void MyHomePageState::showMessage(UserMessage::Kind kind, const QString& text,
                                  UserMessage::Place place) {
    setState([&] { message = UserMessage{kind, text, ++messages_, place}; });
}

void MyHomePageState::actionStarted() {
    if (!message) return;
    setState([&] { message.reset(); });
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
    auto writing = ownedBy(this, writeOutputOffThread(target, std::move(write)));
    const auto failure = co_await writing;
    if (failure) logWriteError(path, *failure);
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
        } catch (const OwnerGone&) {  // the page that started it closed: nobody to tell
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
    return instrument_.findAddress();
}

QCoro::Task<> MyHomePageState::initQuavinPort() {
    const std::optional<InstrumentFound> found = co_await instrument_.findInstrument();
    if (!found) co_return;  // the state is ending
    setState([&] {
        portAddress = found->address;
        connected = found->connected;
        // A lost instrument that is still away stays "lost": it says more than "none found".
        const bool stillAway = linkStatus.problem == LinkProblem::Lost &&
                               found->status.problem == LinkProblem::NotFound;
        if (!stillAway) linkStatus = found->status;
    });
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
    Answer answer = co_await instrument_.exchange(command);
    // Its port is closed already: the dialog holds nothing.
    if (commandWord(command.trimmed()) == QLatin1String("readfile"))
        co_await saveFile(answer.bytes);
    co_return answer;
}

QCoro::Task<> MyHomePageState::executeCLIAsync(QString command) {
    co_await exchange(std::move(command));
}

void MyHomePageState::cancelExchange() {
    instrument_.cancel();
}

void MyHomePageState::shutDown() {
    retrying_ = false;
    retryTimer_.stop();
    instrument_.shutDown();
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

QCoro::Task<> MyHomePageState::waitAnswerAsync() {
    const Answer answer = co_await quavinPort.collect(environment_.collectTiming);
    transferBuffer = answer.bytes;
}

void MyHomePageState::displayAnswer(const QString& hidden) {
    appendLog(InstrumentClient::answerText(transferBuffer, hidden));
}

QCoro::Task<> MyHomePageState::saveFile(std::vector<uint8_t> answer) {
    auto choosing = ownedBy(this, dialog_.chooseSavePath(QStringLiteral("Save File")));
    const auto path = co_await choosing;
    if (!path || path->isEmpty()) co_return;
    // Named, not a temporary in the co_await: GCC 12 destroys those twice.
    std::string bytes(charsOf(answer));
    co_await writeFileOrLog(*path, std::move(bytes));
}

// ---- Reads and writes of the instrument's settings ----

QCoro::Task<> MyHomePageState::getCurrentName() {
    return settings_.readName();
}
QCoro::Task<> MyHomePageState::getTimeON() {
    return settings_.readTimeOn();
}
QCoro::Task<> MyHomePageState::getTimeSurvey() {
    return settings_.readTimeSurvey();
}

// ---- The settings table's settings ----

namespace {

// Why an operation ended early, in words for the message bar.
QString failureReason(const std::exception& error) {
    if (const auto* serial = dynamic_cast<const SerialError*>(&error)) {
        return QString::fromStdString(serial->message());
    }
    return QString::fromUtf8(error.what());
}

}  // namespace

QCoro::Task<> MyHomePageState::readSetting(const InstrumentSetting& setting) {
    return settings_.read(setting);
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
        co_await settings_.sendWrite(setting, value);
    } catch (const std::exception& e) {
        showMessage(UserMessage::Kind::Error, writeFailedText(setting, failureReason(e)));
        throw;
    }
}

// The instrument's answer to a write is not examined: what it took shows in
// the read back, and the message says so when that is not what was asked.
QCoro::Task<> MyHomePageState::confirmSetting(const InstrumentSetting& setting, int64_t requested) {
    SettingOutcome outcome;
    try {
        outcome = co_await settings_.readBack(setting, requested);
    } catch (const std::exception& e) {
        showMessage(UserMessage::Kind::Error,
                    readBackFailedText(setting, requested, failureReason(e)));
        throw;
    }
    showMessage(outcome.taken ? UserMessage::Kind::Success : UserMessage::Kind::Error,
                outcome.text);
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

QCoro::Task<> MyHomePageState::getCurrentColorScheme() {
    return settings_.readColours();
}

QCoro::Task<> MyHomePageState::writeColour(const char* slotWord) {
    const auto all = colourSlots();
    const auto slot = std::find_if(all.begin(), all.end(), [&](const ColourSlot& s) {
        return std::string_view(s.word) == slotWord;
    });
    co_await settings_.writeColour(*slot, pickerColor);
}

QCoro::Task<> MyHomePageState::setCurrentColorSchemeReadingA() {
    return writeColour("readinga");
}
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReadingB() {
    return writeColour("readingb");
}
QCoro::Task<> MyHomePageState::setCurrentColorSchemeStandBy() {
    return writeColour("standby");
}
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReady() {
    return writeColour("ready");
}
QCoro::Task<> MyHomePageState::setCurrentColorSchemeStabilize() {
    return writeColour("stabilize");
}

QCoro::Task<> MyHomePageState::resetColorScheme() {
    co_await executeCLIAsync(QStringLiteral("defaultcolorscheme"));
    co_await getCurrentColorScheme();
}

void MyHomePageState::changeColor(uint32_t colour) {
    setState([&] { pickerColor = colour; });
}

void MyHomePageState::toggleLock(bool MyHomePageState::*lock) {
    setState([&] { this->*lock = !(this->*lock); });
}

// ---- WiFi networks and the clock ----

QCoro::Task<> MyHomePageState::getCurrentWifiList() {
    return settings_.readWifiList();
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
