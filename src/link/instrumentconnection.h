// The instrument connection: it owns the port handle and runs one exchange at
// a time. An exchange takes its turn (requests wait in the order they were
// made), uses the port, and hands its answer back as a value; the port is
// never replaced while an exchange holds it. cancel() ends the running
// exchange at once; shutDown() ends it and every waiting request and refuses
// new ones. Everything runs on the one UI thread.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "answercollector.h"
#include "serialbackend.h"

namespace quavin {

// One exchange's answer: its bytes (up to the end marker, which is removed),
// whether it is whole and, when not, why.
struct Answer {
    std::vector<uint8_t> bytes;
    AnswerEnd end = AnswerEnd::Marker;
    // The port failed during the collection (a pulled cable): `bytes` holds
    // what arrived before.
    std::optional<SerialError> failure;
    bool whole() const { return end == AnswerEnd::Marker && !failure; }
    // "silence before the end marker", "cancelled" or the port's error; empty when whole.
    std::string whyNotWhole() const;
};

// A request that did not get its turn: the connection was cancelled or is
// shutting down while it waited.
class ExchangeRefusedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InstrumentConnection {
public:
    class Turn;

    InstrumentConnection() = default;
    // Ends whatever runs or waits (shutDown) before the port handle goes.
    ~InstrumentConnection();
    InstrumentConnection(const InstrumentConnection&) = delete;
    InstrumentConnection& operator=(const InstrumentConnection&) = delete;

    // The port handle (not necessarily open); nullptr when none was found.
    SerialPort* get() const { return port_.get(); }
    SerialPort* operator->() const { return port_.get(); }
    explicit operator bool() const { return port_ != nullptr; }

    // True while an exchange holds the port.
    bool inUse() const { return held_; }
    // Requests waiting for their turn.
    std::size_t waiting() const { return queue_.size(); }

    // Replaces the port handle. Refused (false; `port` is dropped) while an
    // exchange holds the port: take a turn first and pass it.
    bool replacePort(std::unique_ptr<SerialPort> port);
    void replacePort(const Turn& turn, std::unique_ptr<SerialPort> port);

    // Waits until no exchange holds the port and every earlier request had
    // its turn. Throws ExchangeRefusedError when shut down (or cancelled
    // with cancelWaiting) meanwhile. The turn ends when the Turn goes.
    QCoro::Task<Turn> takeTurn();

    // Collects one answer on the port of the running turn, as collectAnswer
    // does; progress gets the bytes so far. Ends as Cancelled when cancel()
    // or shutDown() is called meanwhile.
    QCoro::Task<Answer> collect(CollectTiming timing,
                                std::function<void(std::size_t)> progress = {});

    // After a cancelled answer the instrument goes on sending the rest of it:
    // reads and drops bytes until that answer's end marker or a short silence,
    // so the next exchange does not take them for its own answer. Does
    // nothing when no answer was cancelled. Call it in a turn, port open.
    QCoro::Task<> dropCancelledAnswer(CollectTiming timing);

    // Ends the running exchange's collection now (it returns Cancelled before
    // this returns) and makes its later collections end as Cancelled too.
    // Requests waiting for their turn keep their place.
    void cancel();
    // cancel(), then every waiting request is refused; so is every later one.
    void shutDown();
    bool shutDownCalled() const { return shutDown_; }

private:
    void release();
    void resumeNext();

    struct Waiter {
        std::coroutine_handle<> handle;
        bool refused = false;
    };
    struct QueueAwaiter;

    std::unique_ptr<SerialPort> port_;
    bool held_ = false;
    bool shutDown_ = false;
    bool cancelledAnswerInFlight_ = false;
    std::shared_ptr<CollectCancel> cancel_;  // of the running turn
    std::deque<std::shared_ptr<Waiter>> queue_;
    QObject context_;  // queued hand-overs die with the connection
};

// The running exchange's hold on the port; moving it moves the hold.
class InstrumentConnection::Turn {
public:
    Turn() = default;
    explicit Turn(InstrumentConnection* connection) : connection_(connection) {}
    Turn(Turn&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Turn& operator=(Turn&& other) noexcept {
        if (this != &other) {
            end();
            connection_ = std::exchange(other.connection_, nullptr);
        }
        return *this;
    }
    ~Turn() { end(); }
    // Ends the turn early; the next request gets the port.
    void end() {
        if (auto* c = std::exchange(connection_, nullptr)) c->release();
    }
    bool holds(const InstrumentConnection& connection) const { return connection_ == &connection; }

private:
    InstrumentConnection* connection_ = nullptr;
};

}  // namespace quavin
