#include <gmock/gmock.h>

#include <deque>

#include "foundation/Errors.h"
#include "gige/GigEVisionClient.h"
#include "kqcamsim/Camera.h"
#include "support/Sandbox.h"
#include "support/TestLogger.h"

namespace kq::GigEVision {
namespace {

class Discovery : public testing::Test {
protected:
    std::vector<DiscoveryAck> Discover() { return m_client.DiscoverDevices(100, "127.0.0.1", "255.0.0.0", true); }

    test::TestLogger m_logger;
    GigEVisionClient m_client{m_logger};
    sim::Camera m_camera{{.identity = {.serial = "FIRST"}}};
};

TEST_F(Discovery, EachCameraIsListedOnceWhereItAnsweredFrom) {
    constexpr size_t kCurrentIP = 44;
    const sim::Camera second({.identity = {.serial = "SECOND"}});
    m_camera.SetFaults({.editAcknowledge = [](sim::Bytes& packet) {
        packet[0] = 0x80;  // a failure's status
        packet[kCurrentIP] = 10;
    }});
    std::vector<DiscoveryAck> found;
    ASSERT_TRUE(test::Eventually([&] { return (found = Discover()).size() >= 2; }));
    ASSERT_EQ(found.size(), 2U);
    const DiscoveryAck& first = found[found[0].serialNumber == "FIRST" ? 0 : 1];
    EXPECT_EQ(first.serialNumber, "FIRST");
    EXPECT_EQ(first.mac, m_camera.Mac());
    EXPECT_EQ(first.currentIP, m_camera.Address());
    EXPECT_EQ(first.subnetMask, 0xFF000000);
}

TEST_F(Discovery, WrongAnswersAreSkipped) {
    const std::pair<const char*, std::function<void(sim::Bytes&)>> cases[] = {
        {"Wrong message size. Got: 255", [](sim::Bytes& packet) { packet.pop_back(); }},
        {"Wrong message size. Got: 257", [](sim::Bytes& packet) { packet.push_back(0); }},
        {"Wrong ack_id", [](sim::Bytes& packet) { packet[6] ^= 0x80; }},
        {"Wrong response. Got: 5, expected: 3", [](sim::Bytes& packet) { packet[3] = 5; }},
    };
    for (const auto& [message, edit] : cases) {
        m_camera.SetFaults({.editAcknowledge = edit});
        EXPECT_TRUE(test::Eventually([&, text = message] {
            EXPECT_TRUE(Discover().empty());
            return m_logger.Take().find(text) != std::string::npos;
        })) << message;
    }
}

TEST_F(Discovery, EveryCameraOfACrowdIsListed) {
    // More than the system's default receive buffer holds of their answers.
    constexpr size_t kCrowd = 200;
    std::deque<sim::Camera> crowd;
    for (os::Ipv4 address = 0x7F010001; crowd.size() < kCrowd; ++address) {
        crowd.emplace_back(sim::CameraConfig{.address = address, .width = 8, .height = 8});
    }
    EXPECT_EQ(m_client.DiscoverDevices(100, "127.0.0.1", "255.0.0.0", false).size(), kCrowd + 1);
}

TEST_F(Discovery, BadArgumentsThrow) {
    EXPECT_THROW(m_client.DiscoverDevices(1, "127.0.0.1", "", false), EGigEInvalidInputData);
    sim::Bytes packet(549, 0xFF);
    EXPECT_THROW(PrepareGVCPHeader(2, m_logger, 0x11, 0x0102, packet), EGigEPacketTooLarge);
    EXPECT_FALSE(PrepareGVCPHeader(2, m_logger, 0x11, 0x0102, std::span(packet).first(7)));
    EXPECT_TRUE(PrepareGVCPHeader(2, m_logger, 0x11, 0x0102, std::span(packet).first(548)));
    packet.resize(9);
    EXPECT_EQ(packet, (sim::Bytes{0x42, 0x11, 0, 2, 0x02, 0x1C, 1, 2, 0}));
}

}  // namespace
}  // namespace kq::GigEVision
