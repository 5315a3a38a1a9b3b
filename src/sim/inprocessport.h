// A SerialBackend made of fake ports, some of them served by a simulated
// instrument: synchronous and deterministic, for tests and the demo. A pulled
// cable fails exactly where libserialport does over a real link: bytes-waiting
// and writes raise SerialError{5, "Input/output error"}, a read returns 0, the
// next open fails. One thread only.
#pragma once

#include <cerrno>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmwareemulator.h"
#include "serialbackend.h"

namespace quavin {

// How a port looks in the listing.
struct FakePortInfo {
    std::string name;
    std::optional<std::string> usbProduct;
    std::optional<std::string> usbSerial;
};

// Transport knobs of one port.
struct PortKnobs {
    std::size_t chunkSize = 0;   // bytes that arrive together; 0: the whole answer at once
    unsigned gapPolls = 0;       // bytes-waiting reports 0 this often between chunks
    unsigned silencePolls = 0;   // ... and this often before an answer's first chunk
    bool refuseOpen = false;     // the open fails (held by another program) ...
    int refuseOpenWith = EBUSY;  // ... with this errno value (EACCES: no permission)
    std::optional<std::size_t> writeAcceptsAtMost;  // blocking writes accept at most this
    std::optional<std::size_t> nonblockingWriteAcceptsAtMost;
    std::optional<CablePull> pullCable;
};

// The device behind one port name, shared by every handle to that name.
class FakeDevice {
public:
    explicit FakeDevice(FakePortInfo info) : info_(std::move(info)) {}

    const FakePortInfo& info() const { return info_; }
    PortKnobs& knobs() { return knobs_; }
    // The instrument behind the port; nothing answers on a port without one.
    bool hasInstrument() const { return emulator_.has_value(); }
    FirmwareEmulator& emulator() { return emulator_.value(); }
    void attach(FirmwareEmulator emulator) { emulator_ = std::move(emulator); }

    bool isOpen() const { return open_; }
    int openCount() const { return openCount_; }
    int closeCount() const { return closeCount_; }
    bool flowControlNone() const { return flowControlNone_; }
    bool cablePulled() const { return pulled_; }
    // Unplugs now: the unread answer is lost.
    void pullCable();
    // Bytes of answers not yet read by the host.
    std::size_t unreadBytes() const { return pending_.size() - offset_; }

    // Port-side operations, used by InProcessPort.
    bool open();
    // The errno value of a failed open: ENOENT once the cable is pulled (the
    // device node is gone), the knob's value when refused, EBUSY when held.
    int openErrorCode() const;
    void close();
    void flush();
    void setFlowControlNone() { flowControlNone_ = true; }
    int inputWaiting();
    int write(std::span<const uint8_t> bytes, std::optional<std::size_t> acceptsAtMost);
    int read(std::span<uint8_t> into);

private:
    void releaseChunk();
    void queueAnswer(Bytes answer, std::size_t commandsBefore);

    FakePortInfo info_;
    PortKnobs knobs_;
    std::optional<FirmwareEmulator> emulator_;
    bool open_ = false;
    int openCount_ = 0;
    int closeCount_ = 0;
    bool flowControlNone_ = false;
    bool pulled_ = false;

    // Answer bytes on their way to the host: pending_[offset_, offset_ + released_)
    // have arrived; the rest arrive chunk by chunk as the host polls.
    Bytes pending_;
    std::size_t offset_ = 0;
    std::size_t released_ = 0;
    unsigned quietPollsLeft_ = 0;
    bool pullWhenDrained_ = false;
};

class InProcessPort : public SerialPort {
public:
    explicit InProcessPort(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
    ~InProcessPort() override;

    std::string name() const override { return device_->info().name; }
    std::optional<std::string> usbProduct() override { return device_->info().usbProduct; }
    std::optional<std::string> usbSerial() override { return device_->info().usbSerial; }
    bool open() override;
    SerialError openFailure() const override;
    void flush() override;
    std::unique_ptr<SerialConfig> readConfig() override;
    void applyConfig(SerialConfig& config) override;
    void close() override;
    int inputWaiting() override;
    int blockingWrite(std::span<const uint8_t> bytes, unsigned timeoutMs) override;
    int nonblockingWrite(std::span<const uint8_t> bytes) override;
    int blockingRead(std::span<uint8_t> into, unsigned timeoutMs) override;

private:
    void requireOpen() const;

    std::shared_ptr<FakeDevice> device_;
    bool open_ = false;  // this handle holds the device open
};

// Backend-wide knobs: the listing or a lookup raising SerialError.
struct BackendKnobs {
    bool listingFails = false;
    std::vector<std::string> lookupFails;  // port names whose lookup fails
};

class InProcessBackend : public SerialBackend {
public:
    // A port with nothing answering behind it.
    FakeDevice& addPort(FakePortInfo info);
    // A port served by `emulator`.
    FakeDevice& addInstrument(FakePortInfo info, FirmwareEmulator emulator = {});
    // The device of a port added before; throws std::out_of_range otherwise.
    FakeDevice& device(const std::string& name);
    BackendKnobs& knobs() { return knobs_; }

    std::vector<std::string> listPorts() override;
    std::unique_ptr<SerialPort> portByName(const std::string& name) override;

private:
    std::vector<std::shared_ptr<FakeDevice>> devices_;  // in listing order
    BackendKnobs knobs_;
};

}  // namespace quavin
