#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "chain/DeviceFuncObj.h"
#include "driver/Driver.h"
#include "driver/device/DeviceBase.h"

namespace kq::test {

class TestDevice : public DeviceBase {
public:
    TestDevice(ComponentRef deviceList, const std::string& serial)
        : DeviceBase(deviceList, {.product = "Model", .family = "Family", .serial = serial, .defaultRequestCount = 3}) {
    }

    std::string GetFamilyName() const override { return "Family"; }
};

/// A camera without a network: each frame is 4x2 Mono8 on padded lines, filled with its frame number.
/// It delivers at once, or holds the requests until the test says Deliver(). A flush aborts them, unless it is
/// stubborn.
class TestElement : public CDeviceFuncObj {
public:
    static constexpr int kWidth = 4;
    static constexpr int kHeight = 2;
    static constexpr int kPitch = 6;

    explicit TestElement(CDriver& driver);

    int Prepare(CProcHead& request) override;
    int Execute(CProcHead& request) override;
    int DeviceControl(const DeviceControlRequest& control) override;
    void OnRequestLost(CProcHead&) override { ++lost; }
    RawFormat GetRawFormat(ComponentRef) override { return RawFormat::Mono; }

    size_t HeldCount();
    /// Finishes the oldest held request on this thread; false when there is none.
    bool Deliver(TRequestResult result = TRequestResult::OK, double missingPercent = 0.0);

    std::atomic<bool> hold = false;
    std::atomic<bool> stubborn = false;
    std::atomic<int> refusal = 0;  ///< what Prepare() answers
    std::atomic<int> flushes = 0;
    std::atomic<int> lost = 0;
    std::atomic<int> settingChanges = 0;

private:
    /// Installs and fills the image of a frame.
    virtual CImageLayout2D& Capture(CProcHead& request);
    std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CDeviceFuncData>(); }

    std::mutex m_lock;
    std::deque<CProcHead*> m_held;
    std::atomic<int> m_frames = 0;
};

/// Where a client finds a component and what it sees of it. A field left empty is not checked.
struct Placement {
    std::string path;
    int position;
    std::optional<uint32_t> flags;
    std::optional<Visibility> visibility;
    std::optional<std::string> value;  ///< as text, in the property's display format
};

void ExpectPlacement(ComponentRef component, const Placement& expected);

class TestDriver : public CDriver {
public:
    using MakeElement = std::function<std::unique_ptr<CDeviceFuncObj>(CDriver&)>;

    TestDriver(DeviceBase& device, const MakeElement& makeElement, const std::function<void(CDriver&)>& insertSteps);
};

/// Opens a driver for a test device, and uses it as a client does: through the property library alone.
class DriverTest : public testing::Test {
protected:
    void SetUp() override { Open(); }
    void Open();
    void Close() { m_driver.reset(); }
    virtual std::unique_ptr<CDeviceFuncObj> MakeElement(CDriver& driver) {
        return std::make_unique<TestElement>(driver);
    }
    virtual void InsertSteps(CDriver&) {}

    TestElement& Element() const { return static_cast<TestElement&>(*m_driver->DeviceElement()); }
    /// `path` starts below "DriverData".
    ComponentRef At(const std::string& path) const;
    ComponentRef OfRequest(int number, const std::string& path) const;
    /// The library's error, or else the method's result.
    int Call(MethodEntry method, std::vector<ParameterCell> parameters = {}) const;

    int Single(int control = 0) const { return Call(MethodEntry::ImageRequestSingle, {IntCell(control)}); }
    int WaitFor(int timeoutMs = 30'000) const {
        return Call(MethodEntry::ImageRequestWaitFor, {IntCell(timeoutMs), IntCell(0)});
    }
    int Unlock(int number) const { return Call(MethodEntry::ImageRequestUnlock, {IntCell(number)}); }
    int Reset() const { return Call(MethodEntry::ImageRequestReset, {IntCell(0), IntCell(0)}); }
    int Grab() const;
    /// The image's visible bytes, without the padding.
    std::vector<uint8_t> Pixels(int number) const;

    OwnedList m_deviceList{AddList(ComponentRef::TopLevel(), {.name = "Devices"})};
    TestDevice m_device{m_deviceList, "../S1"};
    std::unique_ptr<TestDriver> m_driver;
    ListId m_methods = kInvalidHandle;
};

}  // namespace kq::test
