/*
 * Checks findInstrumentPort against a fake backend. The search lists port names, looks each one up
 * in list order, and returns the name of the first port whose USB product string matches exactly,
 * or an empty string when none does. The fake records every lookup and counts every open, so each
 * case pins down where the search stops and that it never opens a port. A listing failure must
 * reach the caller as SerialError.
 */
#include "portsearch.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quavin {
namespace {

// A backend of named ports with given USB product strings, recording which
// ports were looked up and opened.
class FakeBackend : public SerialBackend {
public:
    // One listed port; a nullopt product stands for a port that reports no USB product string.
    struct Listed {
        std::string name;
        std::optional<std::string> product;
    };

    explicit FakeBackend(std::vector<Listed> ports) : ports_(std::move(ports)) {}

    std::vector<std::string> listPorts() override {
        // Thrown before any name is returned, so no lookup can follow.
        if (failListing) throw SerialError(13, "Permission denied");
        std::vector<std::string> names;
        for (const auto& p : ports_) names.push_back(p.name);
        return names;
    }

    std::unique_ptr<SerialPort> portByName(const std::string& name) override {
        // Recorded before matching, so lookups of names that are not listed show up too.
        lookedUp.push_back(name);
        for (const auto& p : ports_) {
            if (p.name == name) return std::make_unique<Port>(*this, p);
        }
        // A name that is not listed gives no port rather than an error.
        return nullptr;
    }

    bool failListing = false;
    std::vector<std::string> lookedUp;
    int opens = 0;

private:
    // Ports reach the backend's open counter through a reference, so the backend must outlive
    // every port it hands out.
    class Port : public SerialPort {
    public:
        Port(FakeBackend& owner, Listed listed) : owner_(owner), listed_(std::move(listed)) {}
        std::string name() const override { return listed_.name; }
        std::optional<std::string> usbProduct() override { return listed_.product; }
        std::optional<std::string> usbSerial() override { return std::nullopt; }
        bool open() override {
            ++owner_.opens;
            return true;
        }
        void flush() override {}
        std::unique_ptr<SerialConfig> readConfig() override { return nullptr; }
        void applyConfig(SerialConfig&) override {}
        void close() override {}
        // The search is expected to do no I/O: reads give nothing and writes claim the full
        // length.
        int inputWaiting() override { return 0; }
        int blockingWrite(std::span<const uint8_t> b, unsigned) override {
            return static_cast<int>(b.size());
        }
        int nonblockingWrite(std::span<const uint8_t> b) override {
            return static_cast<int>(b.size());
        }
        int blockingRead(std::span<uint8_t>, unsigned) override { return 0; }

    private:
        FakeBackend& owner_;
        Listed listed_;
    };

    std::vector<Listed> ports_;
};

struct SearchCase {
    const char* label;
    std::vector<FakeBackend::Listed> ports;
    std::string expected;
    // Names expected to be looked up, in order; the list ends at the winning port.
    std::vector<std::string> lookedUp;
};

class PortSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PortSearchTest, FirstExactProductWinsAndNothingIsOpened) {
    FakeBackend backend(GetParam().ports);
    EXPECT_EQ(findInstrumentPort(backend), GetParam().expected);
    EXPECT_EQ(backend.lookedUp, GetParam().lookedUp);
    EXPECT_EQ(backend.opens, 0);
}

// The product string the search must match byte for byte.
const std::string kProduct = "Nano RP2040 Connect";

// In the first case the third port is never looked up because the search stops at the first match;
// a difference in case or a surrounding blank is a mismatch.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortSearchTest,
    ::testing::Values(
        SearchCase{
            "TwoInstrumentsFirstWins",
            {{"/dev/ttyS0", std::nullopt}, {"/dev/ttyACM0", kProduct}, {"/dev/ttyACM1", kProduct}},
            "/dev/ttyACM0",
            {"/dev/ttyS0", "/dev/ttyACM0"}},
        SearchCase{"CaseDiffers",
                   {{"/dev/ttyACM0", "nano rp2040 connect"}, {"/dev/ttyACM1", kProduct}},
                   "/dev/ttyACM1",
                   {"/dev/ttyACM0", "/dev/ttyACM1"}},
        SearchCase{"TrailingBlank", {{"/dev/ttyACM0", kProduct + " "}}, "", {"/dev/ttyACM0"}},
        SearchCase{"LeadingBlank", {{"/dev/ttyACM0", " " + kProduct}}, "", {"/dev/ttyACM0"}},
        SearchCase{"NoProductPassedOver",
                   {{"/dev/ttyS0", std::nullopt}, {"/dev/ttyACM3", kProduct}},
                   "/dev/ttyACM3",
                   {"/dev/ttyS0", "/dev/ttyACM3"}},
        SearchCase{"NoPortAtAll", {}, "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The listing throws before any lookup, and the error must pass through rather than becoming an
// empty name.
TEST(PortSearchErrorTest, ListingErrorPropagates) {
    FakeBackend backend({{"/dev/ttyACM0", kProduct}});
    backend.failListing = true;
    EXPECT_THROW(findInstrumentPort(backend), SerialError);
}

}  // namespace
}  // namespace quavin
