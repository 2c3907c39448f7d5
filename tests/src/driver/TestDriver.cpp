#include "src/driver/TestDriver.h"

#include <cstring>

namespace kq::test {

TestElement::TestElement(CDriver& driver) : CDeviceFuncObj(driver) {
    CreateRequestTimeoutProperty(
        AddList(driver.Templates().setting, {.name = "Camera", .position = SettingEntry::Camera}), 0);
}

int TestElement::Prepare(CProcHead& request) {
    settingChanges += request.SettingChanged() ? 1 : 0;
    request.formats.current = ibpfMono8;
    return refusal;
}

int TestElement::Execute(CProcHead& request) {
    {
        const std::lock_guard lock(m_lock);
        m_held.push_back(&request);
    }
    if (!hold) {
        Deliver();
    }
    return errNone;
}

int TestElement::DeviceControl(const DeviceControlRequest&) {
    while (!stubborn && Deliver(TRequestResult::Aborted)) {
    }
    ++flushes;
    return errNone;
}

size_t TestElement::HeldCount() {
    const std::lock_guard lock(m_lock);
    return m_held.size();
}

bool TestElement::Deliver(TRequestResult result, double missingPercent) {
    std::unique_lock lock(m_lock);
    if (m_held.empty()) {
        return false;
    }
    CProcHead& request = *m_held.front();
    m_held.pop_front();
    lock.unlock();

    request.frame.frameNumber = ++m_frames;
    request.frame.missingDataPercent = missingPercent;
    if (result != TRequestResult::OK && result != TRequestResult::FrameIncomplete) {
        FailRequest(request, result);
        return true;
    }
    request.currentLayout = &Capture(request);
    request.SetResult(result);
    PassDownChain(request);
    return true;
}

CImageLayout2D& TestElement::Capture(CProcHead& request) {
    CImageLayout2D& image = GetData<CDeviceFuncData>(request.Number()).captureLayout;
    Driver().InstallBuffer(image,
                           {.format = ibpfMono8, .width = kWidth, .height = kHeight, .dataSize = kPitch * kHeight});
    image.SetLinePitch(kPitch, 0);
    for (int y = 0; y < kHeight; ++y) {
        std::memset(image.GetData() + y * kPitch, request.frame.frameNumber, kWidth);
    }
    return image;
}

void ExpectPlacement(ComponentRef component, const Placement& expected) {
    SCOPED_TRACE(expected.path);
    ASSERT_TRUE(component.IsValid());
    EXPECT_EQ(component.Position(), expected.position);
    if (expected.flags) {
        EXPECT_EQ(component.GetFlags(), *expected.flags) << std::hex << std::showbase << component.GetFlags();
    }
    if (expected.visibility) {
        EXPECT_EQ(component.Query(Attribute::Visibility).i32, static_cast<int>(*expected.visibility));
    }
    if (expected.value) {
        EXPECT_EQ(component.ReadAsString(), *expected.value);
    }
}

TestDriver::TestDriver(DeviceBase& device, const MakeElement& makeElement,
                       const std::function<void(CDriver&)>& insertSteps)
    : CDriver(device) {
    CreateProcessingChain(makeElement(*this), insertSteps);
    CreateRecommendedLists();
    CreateDefRequest();
    CreateLists();
    DeviceElement()->InitBaseSetting(CreateBaseSetting());
    UpdateInfoFlags();
    UpdateRequestArray();
    LoadSystem("Family");
    StartWorkerThread();
    AutoLoadSettings();
    LoadDeviceSpecificDataAll();
    WatchSystemEntry(SystemEntry::RequestCount);
}

void DriverTest::Open() {
    Close();
    m_driver = std::make_unique<TestDriver>(
        m_device, [this](CDriver& driver) { return MakeElement(driver); },
        [this](CDriver& driver) { InsertSteps(driver); });
    m_methods = At("Methods").GetListId();
}

ComponentRef DriverTest::At(const std::string& path) const {
    ComponentRef component = m_driver->Lists().driverData;
    for (const std::string& name : SplitString(path, "/")) {
        component = component.FirstChild().FindChild(name);
    }
    return component;
}

ComponentRef DriverTest::OfRequest(int number, const std::string& path) const {
    return At("ImagingSubsystem/Requests/Entry " + std::to_string(number) + "/" + path);
}

int DriverTest::Call(MethodEntry method, std::vector<ParameterCell> parameters) const {
    CellValue result{};
    const int error = phCallMethod(EntryHandle(m_methods, static_cast<uint32_t>(method)), parameters.data(),
                                   parameters.size(), &result, Caller::Client);
    return error != errNone ? error : result.i32;
}

int DriverTest::Grab() const {
    const int requested = Single();
    return requested < 0 ? requested : WaitFor();
}

std::vector<uint8_t> DriverTest::Pixels(int number) const {
    const auto read = [&](const char* name) { return OfRequest(number, std::string("Image/") + name).ReadInt(); };
    const auto* line = static_cast<const uint8_t*>(OfRequest(number, "Image/Data").ReadPointer());
    std::vector<uint8_t> pixels;
    for (int y = 0; y < read("Height"); ++y, line += read("LinePitch")) {
        pixels.insert(pixels.end(), line, line + read("Width") * read("PixelPitch"));
    }
    return pixels;
}

}  // namespace kq::test
