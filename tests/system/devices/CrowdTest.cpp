#include <deque>

#include "system/devices/LibraryTest.h"

namespace kq::test {
namespace {

/// As many as one test process hosts at ease, each on an address of its own.
constexpr size_t kCrowd = 200;
/// One search of lo sends to the limited and to the directed broadcast address.
constexpr uint64_t kBroadcastsOfASearch = 2;

class Crowd : public LibraryTest {
protected:
    Crowd() {
        for (os::Ipv4 address = 0x7F010001; m_cameras.size() < kCrowd; ++address) {
            m_cameras.emplace_back(sim::CameraConfig{.address = address, .width = 64, .height = 8});
        }
    }

    /// The discoveries that each camera has heard since the last call.
    std::vector<sim::Counters> TakeDiscoveries() {
        std::vector<sim::Counters> heard;
        for (size_t index = 0; index < m_cameras.size(); ++index) {
            const sim::Counters now = m_cameras[index].GetCounters();
            heard.push_back({.broadcastDiscoveries = now.broadcastDiscoveries - m_heard[index].broadcastDiscoveries,
                             .unicastDiscoveries = now.unicastDiscoveries - m_heard[index].unicastDiscoveries});
            m_heard[index] = now;
        }
        return heard;
    }

    std::deque<sim::Camera> m_cameras;

private:
    std::vector<sim::Counters> m_heard = std::vector<sim::Counters>(kCrowd);
};

TEST_F(Crowd, EveryPassListsEveryCameraAndOpensAskEachWhereItWas) {
    m_manager.emplace();
    for (int pass = 0; pass < 3; ++pass) {
        const size_t listed = pass == 0 ? m_manager->devices().size() : static_cast<size_t>(m_manager->update());
        EXPECT_EQ(listed, kCrowd) << "in pass " << pass;
        const std::vector<sim::Counters> heard = TakeDiscoveries();
        for (size_t index = 0; index < kCrowd; ++index) {
            // Each camera is opened in a pass, and hears no broadcast but that of the pass's own search.
            EXPECT_EQ(heard[index].broadcastDiscoveries, kBroadcastsOfASearch)
                << "camera " << index << ", pass " << pass;
            EXPECT_GT(heard[index].unicastDiscoveries, 0U) << "camera " << index << ", pass " << pass;
        }
    }
}

TEST_F(Crowd, ACameraIsOpenedWhereverItWentAndNotTheOneThatTookItsAddress) {
    m_manager.emplace();
    ASSERT_EQ(m_manager->devices().size(), kCrowd);
    sim::Camera& gone = m_cameras[0];
    sim::Camera& successor = m_cameras[1];
    const os::Ipv4 left = gone.Address();
    gone.MoveTo(0x7F020001);
    successor.MoveTo(left);

    m_device = m_manager->find(gone.Serial());
    ASSERT_NE(m_device, nullptr);
    ASSERT_EQ(TryOpen(), errNone) << TakeLog();
    EXPECT_TRUE(gone.IsControlled());
    EXPECT_FALSE(successor.IsControlled());
    m_device = m_manager->find(successor.Serial());
    ASSERT_EQ(TryOpen(), errNone) << TakeLog();
    EXPECT_TRUE(successor.IsControlled());
}

}  // namespace
}  // namespace kq::test
