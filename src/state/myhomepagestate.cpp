#include "myhomepagestate.h"

#include <QDebug>
#include <algorithm>
#include <span>

#include "answercollector.h"
#include "answerparser.h"
#include "clockbytes.h"
#include "commandline.h"
#include "dmpformat.h"
#include "excelexport.h"
#include "exchangeerror.h"
#include "filewriter.h"
#include "portsearch.h"
#include "quavinversion.h"
#include "savedialog.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

constexpr unsigned kWriteTimeoutMs = 1000;

std::span<const uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

std::string_view charsOf(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool hasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

MyHomePageState::MyHomePageState(SerialBackend& backend, SaveDialog& dialog, StateEnvironment environment,
                                 QObject* parent)
    : QObject(parent), backend_(backend), dialog_(dialog), environment_(std::move(environment)) {}

MyHomePageState::~MyHomePageState() = default;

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

// The file appears whole or not at all (missing folders are created), so an
// older file of that name is never left half overwritten.
void MyHomePageState::writeFileOrLog(const QString& path, std::string_view bytes) {
    try {
        writeFileAtomically(path.toStdString(), bytes);
    } catch (const FileWriteError& e) {
        logWriteError(path, QString::fromUtf8(e.what()));
    }
}

void MyHomePageState::startUp() {
    cliScrollController.addListener([this] {
        if (!cliScrollController.hasClients() || !scrollToEnd) return;
        cliScrollController.jumpToMaxScrollExtent();
        scrollToEnd = false;  // a plain write: nothing to rebuild for it
    });
    launch(_initPackageInfo());
    launch(initQuavinPort());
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
    bool prepared = false;
    setState([&] {
        try {
            portAddress = getQuavinAddress();
            if (portAddress.isEmpty()) {
                connected = false;
                return;
            }
            quavinPort = backend_.portByName(portAddress.toStdString());
            if (!quavinPort) {  // the port vanished between the listing and the lookup
                connected = false;
                return;
            }
            connected = quavinPort->open();
            // After a failed open there is nothing to configure: the window
            // shows its not-detected layout whatever follows.
            if (!connected) return;
            quavinPort->flush();
            // Without flow control none the line eats the bytes 0x11 and 0x13 of a download.
            if (auto config = quavinPort->readConfig()) {
                config->setFlowControlNone();
                quavinPort->applyConfig(*config);
            }
            quavinPort->close();
            prepared = true;
        } catch (const SerialError& e) {
            if (quavinPort) quavinPort->close();
            qWarning() << "quavin-link: the instrument's port could not be prepared:"
                       << QString::fromStdString(e.message());
        }
    });
    if (!prepared) co_return;
    // The identity chain stops at the first read that fails.
    co_await getCurrentName();
    co_await getTimeON();
    co_await getTimeSurvey();
}

void MyHomePageState::retryConnection() {
    if (busy || connected) return;
    launch(initQuavinPort());
}

// ---- Command exchange ----

QCoro::Task<> MyHomePageState::executeCLIAsync(QString command) {
    setState([&] { busy = true; });
    SerialPort* port = quavinPort.get();
    const bool opened = port != nullptr && port->open();
    if (port != nullptr) port->flush();
    if (!opened) {
        setState([&] {
            cliLog.append(QStringLiteral("Error Opening Port"));
            busy = false;
            connected = false;
        });
        throw PortOpenError();
    }

    const QString cmd = command.trimmed();
    const QString word = commandWord(cmd);
    const QByteArray line = commandLine(cmd);
    try {
        const int written = port->blockingWrite(bytesOf(line), kWriteTimeoutMs);
        setState([&] { cliLog.append(echoLine(cmd, written, line.size())); });

        if (word == QLatin1String("getdata")) {
            sectionList.sections.clear();
            co_await waitAnswerAsync();
        } else if (word == QLatin1String("syncdatetime")) {
            const LocalDateTime now = environment_.clock();
            const auto clock = clockBytes(now);
            const int accepted = port->nonblockingWrite(clock);
            setState([&] {
                cliLog.append(accepted == static_cast<int>(clock.size())
                                  ? QStringLiteral("DateTime") + clockText(now) + QLatin1Char('\n')
                                  : QStringLiteral("Error in DateTime\n"));
            });
        } else if (word == QLatin1String("readfile")) {
            co_await waitAnswerAsync();
            co_await saveFile();
        } else {
            co_await waitAnswerAsync();
            if (!transferBuffer.empty()) displayAnswer();
        }
    } catch (const std::exception& e) {
        // A serial error (a pulled cable) or anything else ends this exchange
        // with one line; the port is released so the next exchange can open it.
        port->close();
        const QString reason = dynamic_cast<const SerialError*>(&e)
                                   ? QString::fromStdString(static_cast<const SerialError&>(e).message())
                                   : QString::fromUtf8(e.what());
        setState([&] {
            cliLog.append(QStringLiteral("Error ") + reason);
            scrollToEnd = true;
            busy = false;
        });
        throw;
    }
    // "readfile" is closed too: a port left open stays locked by the operating
    // system and every later exchange would fail to open it.
    if (word != QLatin1String("readfile")) scrollToEnd = true;
    port->close();
    setState([&] { busy = false; });
}

void MyHomePageState::onExecuteCLICommand(const QString& command) {
    launch(executeCLIAsync(command));
}

QCoro::Task<> MyHomePageState::waitAnswerAsync() {
    co_await collectAnswer(*quavinPort, transferBuffer);
}

void MyHomePageState::displayAnswer() {
    // Shown leniently: an answer with bytes that are not UTF-8 is still shown.
    setState([&] { cliLog.append(decodeUtf8Lenient(transferBuffer)); });
}

QCoro::Task<> MyHomePageState::saveFile() {
    const auto path = co_await dialog_.chooseSavePath(QStringLiteral("Save File"));
    if (!path) co_return;
    writeFileOrLog(*path, charsOf(transferBuffer));
}

// ---- Reads and writes of the instrument's settings ----

namespace {

template <typename T>
T parsedOrThrow(std::optional<T> value, const QString& command) {
    if (!value) throw AnswerParseError("unexpected answer to " + command.toStdString());
    return std::move(*value);
}

}  // namespace

QCoro::Task<> MyHomePageState::readInteger(QString command, int64_t MyHomePageState::*field) {
    co_await executeCLIAsync(command);
    this->*field = parsedOrThrow(parseIntegerAnswer(transferBuffer), command);
}

QCoro::Task<> MyHomePageState::writeThenRead(QString command, int64_t value,
                                             QCoro::Task<> (MyHomePageState::*read)(),
                                             bool waitForRead) {
    co_await executeCLIAsync(command + QString::number(value));
    if (waitForRead) {
        co_await (this->*read)();
    } else {
        launch((this->*read)());  // its exchange starts now; the write does not wait for it
    }
}

QCoro::Task<> MyHomePageState::getCurrentName() {
    co_await executeCLIAsync(QStringLiteral("getname"));
    deviceName = parsedOrThrow(parseTextAnswer(transferBuffer), QStringLiteral("getname"));
}

QCoro::Task<> MyHomePageState::getTimeON() {
    return readInteger(QStringLiteral("gettimeon"), &MyHomePageState::timeOn);
}
QCoro::Task<> MyHomePageState::getTimeSurvey() {
    return readInteger(QStringLiteral("gettimesurvey"), &MyHomePageState::timeSurvey);
}

QCoro::Task<> MyHomePageState::getCurrentXCompass() {
    return readInteger(QStringLiteral("eepromread 32"), &MyHomePageState::xCompass);
}
QCoro::Task<> MyHomePageState::setXCompass(int64_t v) {
    return writeThenRead(QStringLiteral("eepromwrite 32 "), v, &MyHomePageState::getCurrentXCompass);
}
QCoro::Task<> MyHomePageState::getCurrentYCompass() {
    return readInteger(QStringLiteral("eepromread 33"), &MyHomePageState::yCompass);
}
QCoro::Task<> MyHomePageState::setYCompass(int64_t v) {
    return writeThenRead(QStringLiteral("eepromwrite 33 "), v, &MyHomePageState::getCurrentYCompass);
}
QCoro::Task<> MyHomePageState::getCurrentZCompass() {
    return readInteger(QStringLiteral("eepromread 34"), &MyHomePageState::zCompass);
}
QCoro::Task<> MyHomePageState::setZCompass(int64_t v) {
    return writeThenRead(QStringLiteral("eepromwrite 34 "), v, &MyHomePageState::getCurrentZCompass);
}
QCoro::Task<> MyHomePageState::getCurrentTimeFormat() {
    return readInteger(QStringLiteral("eepromread 35"), &MyHomePageState::timeFormat);
}
QCoro::Task<> MyHomePageState::setTimeFormat(int64_t v) {
    return writeThenRead(QStringLiteral("eepromwrite 35 "), v, &MyHomePageState::getCurrentTimeFormat);
}
QCoro::Task<> MyHomePageState::getCurrentDateFormat() {
    return readInteger(QStringLiteral("eepromread 36"), &MyHomePageState::dateFormat);
}
QCoro::Task<> MyHomePageState::setDateFormat(int64_t v) {
    return writeThenRead(QStringLiteral("eepromwrite 36 "), v, &MyHomePageState::getCurrentDateFormat);
}
QCoro::Task<> MyHomePageState::getCurrentCalMode() {
    return readInteger(QStringLiteral("eepromread 37"), &MyHomePageState::calMode);
}
QCoro::Task<> MyHomePageState::setCalMode(int64_t v) {
    return writeThenRead(QStringLiteral("eepromwrite 37 "), v, &MyHomePageState::getCurrentCalMode);
}
QCoro::Task<> MyHomePageState::getCurrentDoubleTap() {
    return readInteger(QStringLiteral("eepromread 56"), &MyHomePageState::doubleTap);
}
QCoro::Task<> MyHomePageState::setCurrentDoubleTap(int64_t v) {
    return writeThenRead(QStringLiteral("eepromwrite 56 "), v, &MyHomePageState::getCurrentDoubleTap);
}
QCoro::Task<> MyHomePageState::getCurrentsafetySwitchON() {
    return readInteger(QStringLiteral("eepromread 57"), &MyHomePageState::safetySwitchOn);
}
QCoro::Task<> MyHomePageState::setCurrentsafetySwitchON(int64_t v) {
    return writeThenRead(QStringLiteral("eepromwrite 57 "), v,
                         &MyHomePageState::getCurrentsafetySwitchON);
}
QCoro::Task<> MyHomePageState::getCurrentClickThreshold() {
    return readInteger(QStringLiteral("getclickthreshold"), &MyHomePageState::clickThreshold);
}
QCoro::Task<> MyHomePageState::setClickThreshold(int64_t v) {
    return writeThenRead(QStringLiteral("setclickthreshold "), v,
                         &MyHomePageState::getCurrentClickThreshold);
}
QCoro::Task<> MyHomePageState::getCurrentBMClickDurationFactor() {
    return readInteger(QStringLiteral("getBMclickfactor"), &MyHomePageState::bmClickDurationFactor);
}
QCoro::Task<> MyHomePageState::setBMDurationFactor(int64_t v) {
    return writeThenRead(QStringLiteral("setBMclickfactor "), v,
                         &MyHomePageState::getCurrentBMClickDurationFactor);
}
QCoro::Task<> MyHomePageState::getCurrentStabilizationFactor() {
    return readInteger(QStringLiteral("getstabilizationfactor"), &MyHomePageState::stabilizationFactor);
}
QCoro::Task<> MyHomePageState::setStabilizationFactor(int64_t v) {
    return writeThenRead(QStringLiteral("setstabilizationfactor "), v,
                         &MyHomePageState::getCurrentStabilizationFactor, /*waitForRead=*/true);
}

// ---- Colour scheme ----

namespace {

struct ColourSlot {
    const char* word;
    uint32_t MyHomePageState::*field;
};

constexpr ColourSlot kColourSlots[] = {
    {"readinga", &MyHomePageState::colorReadingA},
    {"readingb", &MyHomePageState::colorReadingB},
    {"standby", &MyHomePageState::colorStandBy},
    {"ready", &MyHomePageState::colorReady},
    {"stabilize", &MyHomePageState::colorStabilize},
};

}  // namespace

QCoro::Task<> MyHomePageState::getCurrentColorScheme() {
    for (const ColourSlot& slot : kColourSlots) {
        const QString command = QStringLiteral("getcolor ") + QLatin1String(slot.word);
        co_await executeCLIAsync(command);
        const uint32_t colour = parsedOrThrow(parseColourAnswer(transferBuffer), command);
        setState([&] { this->*slot.field = colour; });
    }
}

QCoro::Task<> MyHomePageState::writeColour(const char* slotWord, uint32_t MyHomePageState::*field) {
    setState([&] { this->*field = pickerColor; });
    co_await executeCLIAsync(QStringLiteral("setcolor ") + QLatin1String(slotWord) + QLatin1Char(' ') +
                             QString::number(pickerColor));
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
    co_await executeCLIAsync(QStringLiteral("listwifinet"));
    wifiList = parsedOrThrow(parseListAnswer(transferBuffer), QStringLiteral("listwifinet"));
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
}

}  // namespace quavin
