/*
 * The window's state object: it keeps references to the serial backend and the save dialog and its
 * own copy of the environment, and the window reads it to draw itself. Every change made through
 * setState() runs the change first and only then announces it, so listeners see the finished
 * change. Each instrument, settings and file operation defined below completes at once and touches
 * neither the backend, the dialog nor the state.
 */
#include "myhomepagestate.h"

#include "savedialog.h"

namespace quavin {

// Backend and dialog are held by reference, so both must outlive the state; the environment is
// moved in, leaving the caller's copy in a moved-from state.
MyHomePageState::MyHomePageState(SerialBackend& backend, SaveDialog& dialog, StateEnvironment environment,
                                 QObject* parent)
    : QObject(parent), backend_(backend), dialog_(dialog), environment_(std::move(environment)) {}

MyHomePageState::~MyHomePageState() = default;

// Each Task-returning operation below reaches co_return with nothing done before it, so a caller
// awaiting one gets no value back and no exchange with the instrument takes place; the void ones
// return without any effect.
void MyHomePageState::startUp() {}
QCoro::Task<> MyHomePageState::initQuavinPort() { co_return; }
QString MyHomePageState::getQuavinAddress() { return {}; }
QCoro::Task<> MyHomePageState::executeCLIAsync(QString /*command*/) { co_return; }
void MyHomePageState::onExecuteCLICommand(const QString& /*command*/) {}
QCoro::Task<> MyHomePageState::waitAnswerAsync() { co_return; }
void MyHomePageState::displayAnswer() {}
QCoro::Task<> MyHomePageState::saveFile() { co_return; }
QCoro::Task<> MyHomePageState::getCurrentName() { co_return; }
QCoro::Task<> MyHomePageState::getTimeON() { co_return; }
QCoro::Task<> MyHomePageState::getTimeSurvey() { co_return; }
QCoro::Task<> MyHomePageState::getCurrentXCompass() { co_return; }
QCoro::Task<> MyHomePageState::setXCompass(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentYCompass() { co_return; }
QCoro::Task<> MyHomePageState::setYCompass(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentZCompass() { co_return; }
QCoro::Task<> MyHomePageState::setZCompass(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentTimeFormat() { co_return; }
QCoro::Task<> MyHomePageState::setTimeFormat(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentDateFormat() { co_return; }
QCoro::Task<> MyHomePageState::setDateFormat(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentCalMode() { co_return; }
QCoro::Task<> MyHomePageState::setCalMode(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentDoubleTap() { co_return; }
QCoro::Task<> MyHomePageState::setCurrentDoubleTap(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentsafetySwitchON() { co_return; }
QCoro::Task<> MyHomePageState::setCurrentsafetySwitchON(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentClickThreshold() { co_return; }
QCoro::Task<> MyHomePageState::setClickThreshold(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentBMClickDurationFactor() { co_return; }
QCoro::Task<> MyHomePageState::setBMDurationFactor(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentStabilizationFactor() { co_return; }
QCoro::Task<> MyHomePageState::setStabilizationFactor(int64_t /*v*/) { co_return; }
QCoro::Task<> MyHomePageState::getCurrentColorScheme() { co_return; }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReadingA() { co_return; }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReadingB() { co_return; }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeStandBy() { co_return; }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeReady() { co_return; }
QCoro::Task<> MyHomePageState::setCurrentColorSchemeStabilize() { co_return; }
QCoro::Task<> MyHomePageState::resetColorScheme() { co_return; }
void MyHomePageState::changeColor(uint32_t /*colour*/) {}
QCoro::Task<> MyHomePageState::getCurrentWifiList() { co_return; }
QCoro::Task<> MyHomePageState::addToWifiList(QString /*name*/, QString /*password*/) { co_return; }
QCoro::Task<> MyHomePageState::removeFromWifiList(QString /*name*/) { co_return; }
QCoro::Task<> MyHomePageState::onSyncDateTime() { co_return; }
void MyHomePageState::onReadData() {}
void MyHomePageState::analyzeTransferBuffer() {}
QCoro::Task<> MyHomePageState::onSaveDMP() { co_return; }
QCoro::Task<> MyHomePageState::onExportXLS() { co_return; }
void MyHomePageState::appendLog(const QString& /*line*/) {}
void MyHomePageState::changed() {}
QCoro::Task<> MyHomePageState::_initPackageInfo() { co_return; }

// The change runs synchronously before the signal, so a receiver never sees changed before the
// state it reports, and a change that throws skips the emit. Every call emits once, even when
// change altered nothing: three setState calls in a row give three signals, and a setState nested
// inside change gives two, the inner one emitted while the outer change is still half done.
void MyHomePageState::setState(const std::function<void()>& change) {
    change();
    emit changed();
}

}  // namespace quavin
