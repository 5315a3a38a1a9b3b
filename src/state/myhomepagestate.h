// The main window state: the window's record (the instrument's port and
// link status, the transfer buffer, the sections on show, the CLI log, every
// instrument value the Settings tab shows, the locks and the busy flag) and
// the operations on it. It composes the parts that do the work: the
// instrument client (instrumentclient.h: the protocol, shared with the
// quavin tool), the instrument's settings (instrumentsettings.h: the values
// it reported and their reads and writes) and the survey document
// (surveydocument.h: the sections on show and where they came from). It turns
// what they report into fields, log lines and messages. It holds no widget:
// the window reads the fields, listens to changed() and calls the operations,
// so the whole state runs in tests under a QCoreApplication. The values of
// the parts are read-only here: they change only through operations.
//
// Everything runs on the UI thread. Instrument operations are coroutines that
// give the thread up while they wait for their turn on the connection, for an
// answer (woken as soon as bytes arrive) and in dialogs. Operations that end
// "with an error" (a serial error, an answer that does not parse, a cancel)
// throw out of their task; operations waiting for them end with it too.
// Entry points that the window starts and does not wait for go through
// launch(), which swallows what the exchange has already reported. The
// connection (quavinPort) runs one exchange at a time; destroying the state
// shuts it down first, which ends every exchange that runs or waits before
// the state goes, so none resumes into a destroyed state.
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
#include "correctionbook.h"
#include "instrumentclient.h"
#include "instrumentconnection.h"
#include "instrumentsettings.h"
#include "linkproblem.h"
#include "localdatetime.h"
#include "packageinfo.h"
#include "scrollcontroller.h"
#include "sectionlist.h"
#include "serialbackend.h"
#include "surveydocument.h"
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
    // The caver's corrections applied to a list about to be exported
    // (correctedexport.h); runs on the writer's thread and may throw, which
    // fails the export with the reason. Empty: exports write the list as it is.
    std::function<SectionList(const SectionList&)> correctForExport;
};

class MyHomePageState : public QObject {
    Q_OBJECT

    // The parts, first: the record's views below refer to them.
    SerialBackend& backend_;
    SaveDialog& dialog_;
    StateEnvironment environment_;
    InstrumentClient instrument_;
    InstrumentSettings settings_;
    SurveyDocument document_;

public:
    MyHomePageState(SerialBackend& backend, SaveDialog& dialog, StateEnvironment environment = {},
                    QObject* parent = nullptr);
    ~MyHomePageState() override;

    // ---- The window's record, with the initial values. ----
    // What the instrument client reported, as the window shows it.
    QString portAddress;
    // The instrument connection: it owns the port handle (quavinPort->usbSerial()...).
    InstrumentConnection& quavinPort = instrument_.connection();
    bool connected = false;
    QStringList cliLog{QString()};
    // The last answer collected (what arrived of it, when it was not whole).
    std::vector<uint8_t> transferBuffer;
    // The sections on show, their sources and generation (the survey document);
    // sectionList is its list, under the name the window's record gives it.
    const SurveyDocument& document = document_;
    const SectionList& sectionList = document_.list;
    // The caver's corrections over the sections as downloaded, with their
    // undo history; kept in the library (correctionbook.h).
    CorrectionBook corrections;
    ScrollController cliScrollController;
    bool scrollToEnd = false;
    UnitType unitType = UnitType::METRIC;
    // What the instrument reported (instrumentsettings.h), read-only here.
    const int64_t& stabilizationFactor = settings_.values().stabilizationFactor;
    const QString& deviceName = settings_.values().deviceName;
    const int64_t& clickThreshold = settings_.values().clickThreshold;
    const int64_t& bmClickDurationFactor = settings_.values().bmClickDurationFactor;
    const int64_t& safetySwitchOn = settings_.values().safetySwitchOn;
    const int64_t& doubleTap = settings_.values().doubleTap;
    const QStringList& wifiList = settings_.values().wifiList;
    PackageInfo packageInfo;
    uint32_t pickerColor = 0xFF443A49u;
    const uint32_t& colorReadingA = settings_.values().colorReadingA;
    const uint32_t& colorReadingB = settings_.values().colorReadingB;
    const uint32_t& colorStandBy = settings_.values().colorStandBy;
    const uint32_t& colorStabilize = settings_.values().colorStabilize;
    const uint32_t& colorReady = settings_.values().colorReady;
    const int64_t& timeOn = settings_.values().timeOn;
    const int64_t& timeSurvey = settings_.values().timeSurvey;
    const int64_t& xCompass = settings_.values().xCompass;
    const int64_t& yCompass = settings_.values().yCompass;
    const int64_t& zCompass = settings_.values().zCompass;
    const int64_t& calMode = settings_.values().calMode;
    // The Settings tab's locks (toggleLock).
    bool safetySwitchLocked = true;
    bool compassLocked = true;
    bool sliderButtonLocked = true;
    bool basicModeLocked = true;
    bool stabilizationLocked = true;
    bool doubleTapLocked = true;
    bool busy = false;
    const int64_t& dateFormat = settings_.values().dateFormat;
    const int64_t& timeFormat = settings_.values().timeFormat;

    // The parts, for what the record does not name.
    const InstrumentValues& instrumentValues() const { return settings_.values(); }
    InstrumentClient& instrument() { return instrument_; }

    // ---- What the window shows besides the record. ----
    // Why the instrument is not connected (None while it is).
    LinkStatus linkStatus;
    // The latest message for the user (a file opened, saved or exported, a
    // setting changed, a cave edit), shown by the message bar of the place
    // it belongs to; none once the caver began another action.
    std::optional<UserMessage> message;
    // How far the running download has come; nothing when none runs.
    using TransferProgress = quavin::TransferProgress;
    std::optional<TransferProgress> transferProgress;

    // ---- State update and start-up. ----

    // Runs the change on the record, then tells the window to refresh (changed()).
    void setState(const std::function<void()>& change);
    // The start-up step: attaches the CLI scroll listener, starts
    // _initPackageInfo and initQuavinPort without waiting for them, and looks
    // for the instrument again every retryInterval while none is connected.
    void startUp();
    // Starts a task the caller does not wait for; anything it throws has
    // already been reported in the CLI log and is dropped here, as is the
    // end of a task whose owner is gone (OwnerGone, see backgroundtask.h).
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
    // One exchange: wait for its turn on the connection, open the port, send
    // the line and echo it, finish the answer by command word, close; returns
    // the answer (transferBuffer holds a copy for the window). Throws
    // PortOpenError (open failed: connected false, linkStatus says why),
    // IncompleteAnswerError (silence before the end marker: logged with the
    // byte count, nothing saved), ExchangeCancelledError (cancelExchange or
    // the state's end: logged, nothing kept), ExchangeRefusedError (the state
    // ended while it waited) or SerialError (logged as "Error " + reason);
    // busy is false afterwards.
    QCoro::Task<Answer> exchange(QString command);
    // The same, for callers that need only the log and the fields.
    QCoro::Task<> executeCLIAsync(QString command);
    void onExecuteCLICommand(const QString& command);
    // Collects the running exchange's answer into transferBuffer, as every
    // exchange does (nothing happens outside an exchange's turn).
    QCoro::Task<> waitAnswerAsync();
    // Appends the answer to the log, with `hidden` (a WiFi password) masked.
    void displayAnswer(const QString& hidden = {});
    // Asks where to save "readfile"'s answer and writes it there.
    QCoro::Task<> saveFile(std::vector<uint8_t> answer);
    // Ends the running exchange now: its port is closed, the log says
    // "cancelled", nothing of it is saved or listed. Does nothing when idle.
    void cancelExchange();
    // cancelExchange(), and every request still waiting is refused: for
    // closing the window or stopping the tool.
    void shutDown();

    // ---- Identity reads and the settings catalogue. ----
    QCoro::Task<> getCurrentName();
    QCoro::Task<> getTimeON();
    QCoro::Task<> getTimeSurvey();

    // The settings of the one settings table (instrumentsettings.h); the
    // get and set operations below are these, each for its own setting.
    // Reads the setting into its field; throws as every read does.
    QCoro::Task<> readSetting(const InstrumentSetting& setting);
    // The write, then its read back; only the stabilization write waits for
    // the read. The read back ends with a message naming the setting and the
    // option the instrument now reports ("Stabilization set to LOW"), or why
    // the change did not take.
    QCoro::Task<> writeSetting(const InstrumentSetting& setting, int64_t value);
    // The write and its read back, both waited for (the tool's `settings set`).
    QCoro::Task<> changeSetting(const InstrumentSetting& setting, int64_t value);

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
    // "syncdatetime"; ends with a message ("Clock set to 2026-12-17 10:42").
    QCoro::Task<> onSyncDateTime();

    // ---- Survey data (myhomepagestatesurvey.cpp): downloads, saved downloads, exports. ----
    // Each open, save and export ends with a message (showMessage) saying
    // what was written and where, or why not; a write error also logs its line.
    // "getdata", then decodes what arrived, a cut or incomplete download
    // included; ends with the message "Read N sections from the Quavin".
    void onReadData();
    // Appends the sections in transferBuffer to the list, as one download.
    void analyzeTransferBuffer();
    // With a whole download on show, saves its bytes as DMP (no exchange: it
    // works with the instrument gone). Otherwise downloads first, lists the
    // sections of that download (saved or not) and saves it when the
    // download was whole and a path was chosen.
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
    // Empties the list (the Data tab's "Clear list"); refused while an exchange runs.
    void clearList();
    // Replaces the list with `sections`, all from `source` (the Library tab's
    // choice), in one state update.
    void showSections(std::vector<Section> sections, SectionSource source);

    // ---- Corrections (the sections as downloaded never change). ----
    // Sends one correction of `downloaded` to the library and returns at
    // once: the reason when what is on show already refuses it; otherwise
    // nothing, and the library's own refusal, if any, comes in the message
    // bar ("Waiting for the library" while an import holds it).
    std::optional<QString> correct(const Section& downloaded, Correction correction);
    // Undoes or redoes the latest correction, whichever section it was in,
    // and says what in the message bar, or why the library did not.
    void undoCorrection();
    void redoCorrection();

    // Opens or closes one of the Settings tab's locks (&MyHomePageState::compassLocked...).
    void toggleLock(bool MyHomePageState::*lock);

    // A line in the CLI log, in a state update (used for errors the user must see).
    void appendLog(const QString& line);
    // The file name a save dialog suggests for a download or an export:
    // "2026-12-17 CAVE1.dmp" (today's date and the instrument's name).
    QString suggestedName(const QString& suffix) const;
    // Replaces the message bar's message, in a state update; `place` is where
    // the caver acted, the one place that shows it.
    void showMessage(UserMessage::Kind kind, const QString& text,
                     UserMessage::Place place = UserMessage::Place::Data);
    // The caver began another action (a correction, a cave edit, an undo):
    // the message of the one before is cleared, so that no message stays on
    // show beside a later action's result.
    void actionStarted();

signals:
    // Emitted after every state update; the window refreshes from the fields.
    void changed();

private:
    QCoro::Task<> _initPackageInfo();
    // Turns what the instrument client reports into the record's fields.
    void followInstrument();
    // A command typed in the CLI tab; "getdata" also lists what it brought.
    QCoro::Task<> runTypedCommand(QString command);
    // "getdata" for Read Data and the CLI tab; returns the sections listed.
    QCoro::Task<std::size_t> downloadAndList();
    // The retry timer runs exactly while startUp() was called and no
    // instrument is connected.
    void followConnection();
    // The write exchange of a setting; a failure also ends in a message.
    QCoro::Task<> sendSettingWrite(const InstrumentSetting& setting, int64_t value);
    // Reads the setting back after a write of `requested` and says in a
    // message what the instrument took.
    QCoro::Task<> confirmSetting(const InstrumentSetting& setting, int64_t requested);
    QCoro::Task<> writeColour(const char* slotWord);
    void logWriteError(const QString& path, const QString& reason);
    QCoro::Task<> writeFileOrLog(const QString& path, std::string bytes);
    // Corrections sent to the library (myhomepagestatesurvey.cpp).
    QCoro::Task<> sendCorrection(Section downloaded, Correction correction);
    QCoro::Task<> stepCorrection(bool undo);
    void sayWhileWaiting();

    QTimer retryTimer_;
    bool retrying_ = false;     // startUp() was called
    bool downloadCut_ = false;  // the last Read Data ended without its end marker
    quint64 messages_ = 0;      // the serial of the latest message
};

}  // namespace quavin
