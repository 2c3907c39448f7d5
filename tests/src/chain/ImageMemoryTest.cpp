/*
 * Checks how image memory is described, allocated, shared and reused, from the geometry of a
 * layout up to the worker base that installs its output in it. Buffers come either from the driver
 * or from the client, and the tests follow who holds them and when they are given back. The
 * recycler and the two pools are driven through short sequences of calls in which each expected
 * address or count depends on the calls before it, so their order matters.
 */
#include <gmock/gmock.h>

#include "chain/image/FltBase.h"
#include "foundation/Errors.h"
#include "foundation/Globals.h"

namespace kq {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(ImageLayout, OddSizesGiveTheDocumentedGeometry) {
    // Five pixels of 12 bits take 7.5 bytes: the pitch is cut to 7, while three lines, 22.5 bytes,
    // are rounded up to 23. The third plane of YUV422Planar likewise starts at 15 + 7.5, cut to
    // 22. A pitch of -1 stands for a channel that the format lacks.
    const struct {
        TBufferPixelFormat format;
        size_t size;
        std::array<int, 3> linePitches, pixelPitches, offsets;
    } cases[] = {
        {ibpfMono12Packed_V2, 23, {7, -1, -1}, {2, 2, 2}, {0, 0, 0}},
        {ibpfYUV422Planar, 30, {5, 2, 2}, {1, 1, 1}, {0, 15, 22}},
        {ibpfRGBx888Planar, 60, {5, 5, 5}, {1, 1, 1}, {0, 15, 30}},
        {ibpfYUV422_UYVY_10Packed, 60, {20, 20, 20}, {8, 4, 8}, {0, 0, 0}},
        {ibpfRGB121212Packed, 90, {30, 30, 30}, {6, 6, 6}, {0, 0, 0}},
    };
    for (const auto& expected : cases) {
        CImageLayout2D layout;
        layout.Allocate(expected.format, 5, 3);
        SCOPED_TRACE(layout.GetFormatInfo().name);
        EXPECT_EQ(layout.GetDataSize(), expected.size);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(layout.GetLinePitch(channel), expected.linePitches[channel]);
            EXPECT_EQ(layout.GetPixelPitch(channel), expected.pixelPitches[channel]);
            EXPECT_EQ(layout.GetChannelOffset(channel), expected.offsets[channel]);
        }
    }
}

TEST(ImageLayout, RefusesWhatItCannotDescribe) {
    CImageLayout2D layout;
    EXPECT_THAT([&] { layout.Allocate(ibpfRaw, 640, 480); },
                ThrowsMessage<EImageLayout>(HasSubstr("in 'kq::CImageLayout2D::GetChannelCount': 0")));
    // 30'000 * 30'000 * 6 bytes are 5.4 billion, more than 32 bits hold. In the next case -1 * -1
    // would give a plausible 1, so looking at the product alone is not enough.
    EXPECT_THROW(layout.Allocate(ibpfRGB161616Packed, 30'000, 30'000), EImageLayout);
    EXPECT_THROW(layout.Allocate(ibpfMono8, -1, -1), EImageLayout);
    EXPECT_STREQ(CImageLayout2D::GetPixelFormatAsString_Stripped(ibpfNonStandardMono12Packed_V1), "Mono12Packed_V1");
}

TEST(ImageMemory, BufferIsAlignedOnlyGrowsAndGoesWithItsLastReference) {
    CBufferInstaller driver(GetDriverLogger());
    driver.SetBufferAlignment(BufferKind::Heap, 4096);
    CImageLayout2D layout;
    EXPECT_TRUE(driver.InstallBuffer(layout, {.format = ibpfMono8, .width = 100, .height = 10, .offset = 8}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(layout.GetData()) % 4096, 0U);
    // 100 bytes fit into the 1000 installed, so the buffer stays and gains a second reference.
    // That is why the first release leaves it in place.
    EXPECT_FALSE(driver.InstallBuffer(layout, {ibpfMono8, 10, 10}));
    layout.ReleaseBuffer();
    EXPECT_NE(layout.GetData(), nullptr);
    layout.ReleaseBuffer();
    EXPECT_EQ(layout.GetData(), nullptr);
}

TEST(ImageMemory, OnlyTheLastOutputGoesIntoClientMemory) {
    CBufferInstaller driver(GetDriverLogger());
    std::array<uint8_t, 4> memory{};
    CRequestMemory request;
    // One more installation is to follow the first, which therefore stays in driver memory. The
    // second is the last and gets the client's 4 bytes, too few for a 5 x 1 image.
    request.installationsToCome = 1;
    request.userLayout.AttachBuffer(std::make_unique<CUserSuppliedBuffer>(memory));
    CImageLayout2D own;
    CImageLayout2D* output = &own;
    driver.InstallUserBuffer(request, output, {ibpfMono8, 2, 2});
    EXPECT_EQ(output, &own);
    driver.InstallUserBuffer(request, output, {ibpfMono8, 2, 2});
    EXPECT_EQ(output->GetData(), memory.data());
    EXPECT_THAT([&] { output->Allocate(ibpfMono8, 5, 1); },
                ThrowsMessage<EMaxBufferSizeExceeded>(HasSubstr("Wanted: 5, have: 4")));
}

TEST(ImageMemory, RecyclerKeepsAlternatingSizesButNotEverySizeEverSeen) {
    BlockRecycler recycler;
    for (int frame = 0; frame < 10; ++frame) {
        recycler.Give(recycler.Take(1000));
        recycler.Give(recycler.Take(3000));
    }
    EXPECT_EQ(recycler.SystemAllocationCount(), 2U);
    for (const size_t size : {2300, 1800, 1400, 700}) {
        recycler.Give(recycler.Take(size));
    }
    recycler.Give(recycler.Take(1000));
    // Two from the loop, one for each of the four other sizes, and one more for 1000, whose
    // earlier block is no longer kept.
    EXPECT_EQ(recycler.SystemAllocationCount(), 7U);
}

TEST(ImageMemory, BlockPoolHandsOutWhatWasReleasedLongestAgo) {
    std::array<uint8_t, 30> region{};
    CMemBlockPool pool(region, 10);
    EXPECT_THROW(pool.Allocate(11), EMaxBufferSizeExceeded);
    for (const uint64_t handle : {0, 1, 2}) {
        EXPECT_EQ(pool.Allocate(1).handle, handle);
    }
    // The second release of 2 has no effect, so 2 and 0 wait in that order. Block 1 is still out,
    // which makes the third request fail.
    for (const uint64_t handle : {2, 2, 0}) {
        pool.Free(handle);
    }
    EXPECT_EQ(pool.Allocate(1).memory.data(), &region[20]);
    EXPECT_EQ(pool.Allocate(1).memory.data(), &region[0]);
    EXPECT_THROW(pool.Allocate(1), ENoBufferAvailable);
}

TEST(ImageMemory, RingRecoversFromRefusals) {
    std::array<uint8_t, 100> region{};
    CRingPool ring(region);
    const auto first = ring.Allocate(40);
    const auto second = ring.Allocate(40);
    EXPECT_THROW(ring.Allocate(20), ENoBufferAvailable);
    EXPECT_THROW(ring.Allocate(100), ENoBufferAvailable);
    // Space comes back from the oldest block on, so this release gains nothing until the first
    // block goes too.
    ring.Free(second.handle);  // not the oldest
    EXPECT_FALSE(ring.CanAllocate());
    ring.Free(first.handle);
    EXPECT_EQ(ring.Allocate(20).memory.data(), region.data());
    // A refusal must not move the ring on: the next 20 bytes still start right behind the first
    // 20.
    EXPECT_THROW(ring.Allocate(21), ENoBufferAvailable);
    EXPECT_EQ(ring.Allocate(20).memory.data(), &region[20]);
}

class FailingWorker : public CFltBase {
public:
    FailingWorker() : CFltBase("Failing", true) {
        // Listed in neither of the orders that the ranking test expects, so that the mere list
        // cannot pass for a ranking.
        AcceptFormats({ibpfRGB888Packed, ibpfMono10, ibpfMono12, ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfMono8});
    }
    bool NeedsOutputBuffer() const override { return true; }

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D&) override {
        // Installs the output before failing, so the test covers an Execute that has to undo a
        // claim on client memory.
        InstallOutput(driver, request, {ibpfMono8, 1, 1});
        RaiseIPPError("here", -6, "(Copy)");
    }
};

TEST(WorkerBase, FailureHandsTheInputOnAndLeavesClientMemoryToTheNextStep) {
    CBufferInstaller driver(GetDriverLogger());
    std::array<uint8_t, 4> memory{};
    CRequestMemory request;
    request.userLayout.AttachBuffer(std::make_unique<CUserSuppliedBuffer>(memory));
    CImageLayout2D input;
    EXPECT_EQ(FailingWorker().Execute(driver, request, &input), &input);
    EXPECT_FALSE(request.userBufferTaken);
}

TEST(WorkerBase, RanksFormatsByWhatIsWanted) {
    FailingWorker worker;
    // For Mono12 the mono formats come first, from 12 bits down to 8, then the colour formats
    // likewise. For Raw each group runs upwards from 8 bits instead.
    EXPECT_THAT(
        worker.SelectOutputFormats(ibpfMono12),
        ElementsAre(ibpfMono12, ibpfMono10, ibpfMono8, ibpfRGB121212Packed, ibpfRGB101010Packed, ibpfRGB888Packed));
    EXPECT_THAT(worker.SelectOutputFormats(ibpfRaw), ElementsAre(ibpfMono8, ibpfMono10, ibpfMono12, ibpfRGB888Packed,
                                                                 ibpfRGB101010Packed, ibpfRGB121212Packed));
}

}  // namespace
}  // namespace kq
