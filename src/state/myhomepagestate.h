// The main window state: the one place where the application keeps its data
// (the instrument's port, the transfer buffer, the decoded sections, the CLI
// log, every instrument value the Settings tab shows, the locks and the busy
// flag) and the operations on it. It holds no widget: the window reads the
// fields, listens to changed() and calls the operations, so the whole state
// runs in tests under a QCoreApplication.
//
// Everything runs on the UI thread. Instrument operations are coroutines that
// give the thread up only in the 20 ms polls of an answer and in dialogs.
// Operations that end "with an error" (a serial error, an answer that does not
// parse) throw out of their task; operations waiting for them end with it too.
// Entry points that the window starts and does not wait for go through
// launch(), which swallows what the exchange has already reported. The state
// counts its operations that are suspended (an exchange, a save dialog): its
// destruction waits for them to end, and refuses loudly (aborts) rather than
// ever letting one resume into a destroyed state.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "answercollector.h"
#include "linkproblem.h"
#include "localdatetime.h"
#include "packageinfo.h"
#include "scrollcontroller.h"
#include "sectionlist.h"
#include "serialbackend.h"
#include "surveyenums.h"
#include "surveyformat.h"
#include "usermessage.h"

namespace quavin {

class SaveDialog;
struct DownloadToKeep;

// What the state needs from the world beyond the serial port.
struct StateEnvironment {
    // The local clock; the decoder's year scan and "syncdatetime" read it.
    std::function<LocalDateTime()> clock = &LocalDateTime::now;
    // The application's version: nothing uses the build's version; an empty
    // text means it cannot be obtained, and the title bar keeps "Unknown".
    std::optional<QString> version;
    // How answers are collected: 100 waits of 20 ms of silence end one. Tests
    // shorten the wait instead of sitting through two seconds of silence.
    CollectTiming collectTiming;
    // How often the instrument is looked for while none is connected.
    std::chrono::milliseconds retryInterval{2000};
    // Keeps a download in the survey library (librarykeeper.h): called after
    // every Read Data and Save as DMP (an incomplete one marked so) and for
    // every DMP file opened; empty when there is no library.
    std::function<void(DownloadToKeep)> keepDownload;
};

class MyHomePageState : public QObject {
    Q_OBJECT

public:
    MyHomePageState(SerialBackend& backend, SaveDialog& dialog, StateEnvironment environment = {},
                    QObject* parent = nullptr);
    ~MyHomePageState() override;

    // ---- Fields, in their declared order, with their initial values. ----
    QString portAddress;
    std::unique_ptr<SerialPort> quavinPort;
    bool connected = false;
    QStringList cliLog{QString()};
    std::vector<uint8_t> transferBuffer;
    SectionList sectionList;
    ScrollController cliScrollController;
    bool scrollToEnd = false;
    UnitType unitType = UnitType::METRIC;
    int64_t stabilizationFactor = 0;
    QString deviceName;
    int64_t clickThreshold = 30;
    int64_t bmClickDurationFactor = 100;
    int64_t safetySwitchOn = -1;
    int64_t doubleTap = -1;
    QStringList wifiList;
    PackageInfo packageInfo;
    uint32_t pickerColor = 0xFF443A49u;
    uint32_t colorReadingA = 0x00000000u;
    uint32_t colorReadingB = 0x00000000u;
    uint32_t colorStandBy = 0x00000000u;
    uint32_t colorStabilize = 0x00000000u;
    uint32_t colorReady = 0x00000000u;
    int64_t timeOn = 0;
    int64_t timeSurvey = 0;
    int64_t xCompass = 0;
    int64_t yCompass = 0;
    int64_t zCompass = 0;
    int64_t calMode = -1;
    bool safetySwitchLocked = true;
    bool compassLocked = true;
    bool sliderButtonLocked = true;
    bool basicModeLocked = true;
    bool stabilizationLocked = true;
    bool doubleTapLocked = true;
    bool busy = false;
    int64_t dateFormat = -1;
    int64_t timeFormat = -1;

    // ---- Beyond the record above. ----
    // Why the instrument is not connected (None while it is).
    LinkStatus linkStatus;
    // The latest message about a file operation, for the Data tab's message bar.
    std::optional<UserMessage> message;

    // ---- State update and start-up. ----

    // Runs the change on the record, then tells the window to refresh (changed()).
    void setState(const std::function<void()>& change);
    // The start-up step: attaches the CLI scroll listener, starts
    // _initPackageInfo and initQuavinPort without waiting for them, and looks
    // for the instrument again every retryInterval while none is connected.
    void startUp();
    // Starts a task the caller does not wait for; anything it throws has
    // already been reported in the CLI log and is dropped here.
    static void launch(QCoro::Task<> task);

    // ---- Port search and start-up. ----
    // Finds the instrument, opens its port to set no flow control and closes
    // it, publishes portAddress, quavinPort, connected and linkStatus in one
    // update, then runs the identity reads. Never throws out of the search.
    QCoro::Task<> initQuavinPort();
    // Looks for the instrument again now (the Retry button, the periodic
    // retry while none is connected); does nothing while an exchange runs.
    void retryConnection();
    QString getQuavinAddress();

    // ---- Command exchange. ----
    // One exchange: open the port, send the line and echo it, finish the
    // answer by command word, close. Throws PortOpenError (open failed:
    // connected false, linkStatus says why), IncompleteAnswerError (silence
    // before the end marker: logged with the byte count, nothing saved) or
    // SerialError (logged as "Error " + reason); busy is false afterwards.
    QCoro::Task<> executeCLIAsync(QString command);
    void onExecuteCLICommand(const QString& command);
    QCoro::Task<> waitAnswerAsync();
    // Appends the answer to the log, with `hidden` (a WiFi password) masked.
    void displayAnswer(const QString& hidden = {});
    QCoro::Task<> saveFile();

    // ---- Identity reads and the settings catalogue. ----
    QCoro::Task<> getCurrentName();
    QCoro::Task<> getTimeON();
    QCoro::Task<> getTimeSurvey();

    QCoro::Task<> getCurrentXCompass();
    QCoro::Task<> setXCompass(int64_t v);
    QCoro::Task<> getCurrentYCompass();
    QCoro::Task<> setYCompass(int64_t v);
    QCoro::Task<> getCurrentZCompass();
    QCoro::Task<> setZCompass(int64_t v);
    QCoro::Task<> getCurrentTimeFormat();
    QCoro::Task<> setTimeFormat(int64_t v);
    QCoro::Task<> getCurrentDateFormat();
    QCoro::Task<> setDateFormat(int64_t v);
    QCoro::Task<> getCurrentCalMode();
    QCoro::Task<> setCalMode(int64_t v);
    QCoro::Task<> getCurrentDoubleTap();
    QCoro::Task<> setCurrentDoubleTap(int64_t v);
    QCoro::Task<> getCurrentsafetySwitchON();
    QCoro::Task<> setCurrentsafetySwitchON(int64_t v);
    QCoro::Task<> getCurrentClickThreshold();
    QCoro::Task<> setClickThreshold(int64_t v);
    QCoro::Task<> getCurrentBMClickDurationFactor();
    QCoro::Task<> setBMDurationFactor(int64_t v);
    QCoro::Task<> getCurrentStabilizationFactor();
    QCoro::Task<> setStabilizationFactor(int64_t v);

    QCoro::Task<> getCurrentColorScheme();
    QCoro::Task<> setCurrentColorSchemeReadingA();
    QCoro::Task<> setCurrentColorSchemeReadingB();
    QCoro::Task<> setCurrentColorSchemeStandBy();
    QCoro::Task<> setCurrentColorSchemeReady();
    QCoro::Task<> setCurrentColorSchemeStabilize();
    QCoro::Task<> resetColorScheme();
    void changeColor(uint32_t colour);

    QCoro::Task<> getCurrentWifiList();
    QCoro::Task<> addToWifiList(QString name, QString password);
    QCoro::Task<> removeFromWifiList(QString name);
    QCoro::Task<> onSyncDateTime();

    // ---- Survey data (surveydata.cpp): downloads, saved downloads, exports. ----
    // Each open, save and export ends with a message (showMessage) saying
    // what was written and where, or why not; a write error also logs its line.
    // "getdata", then decodes what arrived, a cut or incomplete download included.
    void onReadData();
    void analyzeTransferBuffer();
    // Downloads, lists the sections of that download (saved or not) and saves
    // it as DMP when the download was whole and a path was chosen.
    QCoro::Task<> onSaveDMP();
    QCoro::Task<> onExportXLS();
    // The listed sections in the format, by the same code as `quavin export`.
    // An empty list is not exported: the message says there is nothing to export.
    QCoro::Task<> onExport(SurveyFormat format);
    // Asks for DMP files and opens them (openDmpFiles).
    QCoro::Task<> onOpenDMP();
    // Appends the sections of each saved download in order, decoded as Read
    // Data decodes; a file that cannot be read or parsed is refused with its
    // reason and adds nothing. Refused as a whole while an exchange runs.
    void openDmpFiles(const QStringList& paths);

    // A line in the CLI log, in a state update (used for errors the user must see).
    void appendLog(const QString& line);
    // Replaces the message bar's message, in a state update.
    void showMessage(UserMessage::Kind kind, const QString& text);

signals:
    // Emitted after every state update; the window refreshes from the fields.
    void changed();

private:
    friend class ActiveOperation;
    QCoro::Task<> _initPackageInfo();
    // The steps of an exchange.
    SerialPort& openForExchange();
    void sendLineWithEcho(SerialPort& port, const QString& cmd);
    QCoro::Task<> finishByCommandWord(SerialPort& port, const QString& cmd);
    void sendClock(SerialPort& port);
    void failExchange(SerialPort& port, const std::exception& error);
    // Collects the answer to `cmd`; one log line and IncompleteAnswerError
    // when the silence limit ended it before the marker.
    QCoro::Task<> collectWholeAnswer(const QString& cmd);
    // The retry timer runs exactly while startUp() was called and no
    // instrument is connected.
    void followConnection();
    // One read: the exchange, then the answer parsed as an integer into field.
    QCoro::Task<> readInteger(QString command, int64_t MyHomePageState::*field);
    // A setting write ("... " + value), then its read; only the stabilization
    // factor waits for the read.
    QCoro::Task<> writeThenRead(QString command, int64_t value,
                                QCoro::Task<> (MyHomePageState::*read)(), bool waitForRead = false);
    QCoro::Task<> writeColour(const char* slotWord, uint32_t MyHomePageState::*field);
    void logWriteError(const QString& path, const QString& reason);
    void writeFileOrLog(const QString& path, std::string_view bytes);

    SerialBackend& backend_;
    SaveDialog& dialog_;
    StateEnvironment environment_;
    QTimer retryTimer_;
    bool retrying_ = false;     // startUp() was called
    bool downloadCut_ = false;  // the last Read Data ended without its end marker
    int suspendedOperations_ = 0;
};

// Counts an operation of the state for as long as it lives (see the class).
class ActiveOperation {
public:
    explicit ActiveOperation(MyHomePageState& state) : state_(state) {
        ++state_.suspendedOperations_;
    }
    ~ActiveOperation() { --state_.suspendedOperations_; }
    ActiveOperation(const ActiveOperation&) = delete;
    ActiveOperation& operator=(const ActiveOperation&) = delete;

private:
    MyHomePageState& state_;
};

}  // namespace quavin
