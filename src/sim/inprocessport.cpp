/*
 * Simulates the serial layer in process. InProcessBackend keeps FakeDevices through shared
 * pointers and hands out InProcessPorts sharing them; a port forwards open, read and write to its
 * device and raises SerialError with libserialport's codes. A device passes the accepted written
 * bytes to its attached FirmwareEmulator and queues the answer, releasing it in chunks after quiet
 * polls as the knobs set, and can pull its cable once part of a chosen answer has been read.
 * pending_, offset_ and released_ track queued, consumed and readable bytes.
 */
#include "inprocessport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace quavin {

namespace {

// The errno values and texts libserialport reports on Linux.
SerialError ioError() {
    return SerialError(5, "Input/output error");
}
SerialError badDescriptor() {
    return SerialError(9, "Bad file descriptor");
}
SerialError noSuchDevice() {
    return SerialError(2, "No such file or directory");
}

// Records only whether flow control was turned off; applyConfig passes that on to the device.
class InProcessConfig : public SerialConfig {
public:
    void setFlowControlNone() override { flowControlNone = true; }
    bool flowControlNone = false;
};

int asResult(std::size_t count) {
    // Counts above INT_MAX are clamped rather than wrapped into a negative int.
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

}  // namespace

// ---- FakeDevice ----

void FakeDevice::pullCable() {
    // From here open fails with ENOENT, inputWaiting and write throw, and read returns 0.
    pulled_ = true;
    pending_.clear();
    offset_ = 0;
    released_ = 0;
    pullWhenDrained_ = false;
}

bool FakeDevice::open() {
    // A second open fails like the exclusive lock a normal user meets.
    if (pulled_ || knobs_.refuseOpen || open_) return false;
    open_ = true;
    ++openCount_;
    // A partial command line from an earlier connection is forgotten.
    if (emulator_) emulator_->resetInput();
    return true;
}

int FakeDevice::openErrorCode() const {
    // Checked in this order: pulled, refused by knob, already open; 0 when none applies.
    if (pulled_) return ENOENT;
    if (knobs_.refuseOpen) return knobs_.refuseOpenWith;
    return open_ ? EBUSY : 0;
}

void FakeDevice::close() {
    // Only a real close is counted; closing a closed device changes nothing.
    if (!open_) return;
    open_ = false;
    ++closeCount_;
}

void FakeDevice::flush() {
    if (pulled_) return;
    pending_.clear();
    offset_ = 0;
    released_ = 0;
    // Discarding the queued answer also cancels a cable pull waiting for it to drain.
    pullWhenDrained_ = false;
}

void FakeDevice::releaseChunk() {
    const std::size_t unreleased = unreadBytes() - released_;
    // chunkSize 0 releases everything unread at once; with 100 unread and chunkSize 32, 32 are
    // released, and gapPolls quiet polls precede the next chunk.
    released_ += knobs_.chunkSize == 0 ? unreleased : std::min(knobs_.chunkSize, unreleased);
    quietPollsLeft_ = knobs_.gapPolls;
}

int FakeDevice::inputWaiting() {
    if (pullWhenDrained_ && unreadBytes() == 0) pullCable();
    if (pulled_) throw ioError();
    // A new chunk is released only once the previous one has been read; until then the same
    // released count is reported.
    if (released_ == 0 && unreadBytes() > 0) {
        if (quietPollsLeft_ > 0) {
            --quietPollsLeft_;
            return 0;
        }
        releaseChunk();
    }
    return asResult(released_);
}

int FakeDevice::read(std::span<uint8_t> into) {
    if (pulled_) return 0;
    std::size_t got = 0;
    // A blocking read waits for the chunks that follow, ignoring the gaps.
    while (got < into.size() && unreadBytes() > 0) {
        if (released_ == 0) releaseChunk();
        const std::size_t n = std::min(into.size() - got, released_);
        std::memcpy(into.data() + got, pending_.data() + offset_, n);
        offset_ += n;
        released_ -= n;
        got += n;
    }
    // The pull comes as the read empties a truncated answer, so those bytes still arrive first.
    if (pullWhenDrained_ && unreadBytes() == 0) pullCable();
    return asResult(got);
}

int FakeDevice::write(std::span<const uint8_t> bytes, std::optional<std::size_t> acceptsAtMost) {
    if (pulled_) throw ioError();
    const std::size_t accepted = std::min(bytes.size(), acceptsAtMost.value_or(bytes.size()));
    if (emulator_) {
        // Taking the log size first lets queueAnswer check only the commands this write completed.
        const std::size_t commandsBefore = emulator_->commandLog().size();
        queueAnswer(emulator_->receive(bytes.first(accepted)), commandsBefore);
    }
    return asResult(accepted);
}

void FakeDevice::queueAnswer(Bytes answer, std::size_t commandsBefore) {
    if (answer.empty()) return;
    std::size_t start = 0;
    // With nothing unread the answer replaces the buffer and silencePolls quiet polls precede its
    // first chunk; otherwise consumed bytes are erased and the answer appended, keeping the
    // current release state.
    if (unreadBytes() == 0) {
        pending_ = std::move(answer);
        offset_ = 0;
        released_ = 0;
        quietPollsLeft_ = knobs_.silencePolls;
    } else {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
        start = pending_.size();
        pending_.insert(pending_.end(), answer.begin(), answer.end());
    }

    if (!knobs_.pullCable) return;
    const auto& log = emulator_->commandLog();
    const bool matches = std::any_of(log.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                     log.end(), [&](const std::string& line) {
                                         return knobs_.pullCable->command.empty() ||
                                                commandMatches(knobs_.pullCable->command, line);
                                     });
    if (!matches) return;
    // With start 0, afterBytes 10 and a 40-byte answer, 10 bytes remain before the cable is
    // pulled; the knob is reset so the pull happens once.
    pending_.resize(std::min(pending_.size(), start + knobs_.pullCable->afterBytes));
    pullWhenDrained_ = true;
    knobs_.pullCable.reset();
}

// ---- InProcessPort ----

InProcessPort::~InProcessPort() {
    close();
}

bool InProcessPort::open() {
    if (open_ || !device_->open()) return false;
    open_ = true;
    return true;
}

SerialError InProcessPort::openFailure() const {
    // A port already open reports EBUSY itself; code 0 gets a fixed message instead of strerror
    // text.
    const int code = open_ ? EBUSY : device_->openErrorCode();
    return SerialError(
        code, code == 0 ? std::string("the port could not be opened") : std::strerror(code));
}

void InProcessPort::flush() {
    if (open_) device_->flush();
}

void InProcessPort::requireOpen() const {
    // A pulled cable is reported before a closed port.
    if (device_->cablePulled()) throw ioError();
    if (!open_) throw badDescriptor();
}

std::unique_ptr<SerialConfig> InProcessPort::readConfig() {
    requireOpen();
    return std::make_unique<InProcessConfig>();
}

void InProcessPort::applyConfig(SerialConfig& config) {
    requireOpen();
    const auto* ours = dynamic_cast<InProcessConfig*>(&config);
    // Configs of another type are ignored.
    if (ours != nullptr && ours->flowControlNone) device_->setFlowControlNone();
}

void InProcessPort::close() {
    if (!open_) return;
    open_ = false;
    device_->close();
}

int InProcessPort::inputWaiting() {
    // libserialport answers a closed port with a negative count and no error code.
    if (!open_) return -1;
    return device_->inputWaiting();
}

int InProcessPort::blockingWrite(std::span<const uint8_t> bytes, unsigned /*timeoutMs*/) {
    requireOpen();
    // The timeout is ignored; writeAcceptsAtMost can make the write accept only part of the bytes.
    return device_->write(bytes, device_->knobs().writeAcceptsAtMost);
}

int InProcessPort::nonblockingWrite(std::span<const uint8_t> bytes) {
    requireOpen();
    return device_->write(bytes, device_->knobs().nonblockingWriteAcceptsAtMost);
}

int InProcessPort::blockingRead(std::span<uint8_t> into, unsigned /*timeoutMs*/) {
    // After the cable is pulled libserialport's read returns 0 without an error.
    if (device_->cablePulled()) return 0;
    if (!open_) throw badDescriptor();
    return device_->read(into);
}

// ---- InProcessBackend ----

FakeDevice& InProcessBackend::addPort(FakePortInfo info) {
    // Devices live on the heap, so the returned reference stays valid as more are added, and each
    // port holds its own share.
    devices_.push_back(std::make_shared<FakeDevice>(std::move(info)));
    return *devices_.back();
}

FakeDevice& InProcessBackend::addInstrument(FakePortInfo info, FirmwareEmulator emulator) {
    FakeDevice& device = addPort(std::move(info));
    device.attach(std::move(emulator));
    return device;
}

FakeDevice& InProcessBackend::device(const std::string& name) {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const auto& device) { return device->info().name == name; });
    // With duplicate names the first added device is returned.
    if (it == devices_.end()) throw std::out_of_range("no fake port " + name);
    return **it;
}

std::vector<std::string> InProcessBackend::listPorts() {
    if (knobs_.listingFails) throw ioError();
    std::vector<std::string> names;
    // An unplugged device leaves the listing, as its /dev entry disappears.
    for (const auto& device : devices_) {
        if (!device->cablePulled()) names.push_back(device->info().name);
    }
    return names;
}

std::unique_ptr<SerialPort> InProcessBackend::portByName(const std::string& name) {
    const auto& fails = knobs_.lookupFails;
    // Names in lookupFails fail before any device is searched; a pulled device is not found
    // either.
    if (std::find(fails.begin(), fails.end(), name) != fails.end()) throw noSuchDevice();
    const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& device) {
        return device->info().name == name && !device->cablePulled();
    });
    if (it == devices_.end()) throw noSuchDevice();
    return std::make_unique<InProcessPort>(*it);
}

}  // namespace quavin
