/*
 * Supplies the fixture and the fake camera for tests of processing steps. A test hands pictures to
 * the camera and writes features by path; a request then runs through Prepare and InstallBuffer,
 * where Capture copies the next picture into a buffer with padded lines. The steps process it, and
 * Take reads the result back as a Picture and unlocks the request. Queue and Release split this in
 * two, so that settings can change while the camera holds requests.
 */
#include "src/processing/StepTest.h"

#include <cstring>

#include "processing/ProcessingSteps.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

// Rounds up to whole bytes: 10 bits give (10 + 7) / 8 = 2.
int SampleBytes(TBufferPixelFormat format) {
    return (CImageLayout2D::GetChannelBitDepth(format) + 7) / 8;
}

}  // namespace

// The number of samples per pixel follows from the totals: 16 samples for 4 x 1 pixels make 4, of
// which the first three are returned. The picture must not be empty, as its area is the divisor.
std::vector<int> Picture::Pixel(int x, int y) const {
    const int step = static_cast<int>(samples.size()) / (width * height);
    const auto first = samples.begin() + (y * width + x) * step;
    return {first, first + std::min(step, 3)};
}

Picture Draw(TBufferPixelFormat format, int width, int height, const std::function<int(int, int)>& sample) {
    Picture picture{format, width, height};
    for (int i = 0; i < width * height; ++i) {
        picture.samples.push_back(sample(i % width, i / width));
    }
    return picture;
}

Picture FlatMosaic(TBufferPixelFormat format, int width, int height, std::array<int, 3> redGreenBlue) {
    // The sum of the parities picks the colour: 0 at (0, 0) is red, 1 at (1, 0) and (0, 1) is
    // green, 2 at (1, 1) is blue.
    Picture picture = Draw(format, width, height, [&](int x, int y) { return redGreenBlue[x % 2 + y % 2]; });
    picture.parity = bmpRG;
    return picture;
}

void PictureElement::Serve(std::vector<Picture> pictures) {
    m_pictures = std::move(pictures);
    m_next = 0;
}

// The format announced is that of the first picture, whichever is served next, so pictures of one
// cycle should share their format.
int PictureElement::Prepare(CProcHead& request) {
    const int result = TestElement::Prepare(request);
    accepted = request.formats.accepted;
    lut = request.lut;
    request.formats.current = m_pictures.front().format;
    return result;
}

int PictureElement::InstallBuffer(CProcHead& request) {
    // Each call of Capture moves on to the next picture, so it is called once here and its layout
    // is what the base class goes on with.
    request.currentLayout = &Capture(request);
    return CFuncObj::InstallBuffer(request);
}

RawFormat PictureElement::GetRawFormat(ComponentRef) {
    return m_pictures.front().parity ? RawFormat::Bayer : RawFormat::Mono;
}

CImageLayout2D& PictureElement::Capture(CProcHead& request) {
    // Lines end in unused bytes, so a step that takes width for pitch gives wrong samples. Four
    // Mono8 samples make a pitch of 4 * 1 + 4 = 8.
    constexpr int kPadding = 4;
    const Picture& picture = m_pictures[m_next++ % m_pictures.size()];
    const int bytes = SampleBytes(picture.format);
    const int rowSamples = static_cast<int>(picture.samples.size()) / picture.height;
    const int pitch = rowSamples * bytes + kPadding;

    CImageLayout2D* image = &GetData<CDeviceFuncData>(request.Number()).captureLayout;
    Driver().InstallUserBuffer(request, image,
                               {.format = picture.format,
                                .width = picture.width,
                                .height = picture.height,
                                .dataSize = pitch * picture.height});
    for (int channel = 0; channel < image->GetChannelCountOfLayout(); ++channel) {
        image->SetLinePitch(pitch, channel);
    }
    image->SetAttributes({picture.parity});
    for (int i = 0; i < std::ssize(picture.samples); ++i) {
        // Copies the low bytes of an int, which come first on a little-endian machine; PictureOf
        // relies on the same order.
        std::memcpy(image->GetData() + i / rowSamples * pitch + i % rowSamples * bytes, &picture.samples[i], bytes);
    }
    return *image;
}

std::unique_ptr<CDeviceFuncObj> StepTest::MakeElement(CDriver& driver) {
    return std::make_unique<PictureElement>(driver);
}

void StepTest::InsertSteps(CDriver& driver) {
    InsertProcessingSteps(driver);
}

ComponentRef StepTest::Feature(const std::string& path, const std::string& setting) const {
    const std::string start = "ImagingSubsystem/Setting/" + setting;
    // The destination list is asked first; whatever it does not have is looked up under
    // ImageProcessing.
    const bool inDestination = At(start + "/ImageDestination").FirstChild().HasEntry(path);
    return At(start + (inDestination ? "/ImageDestination/" : "/ImageProcessing/") + path);
}

// Commas separate the values of a vector, so "9,5,7" writes three of them and a plain number one.
void StepTest::Set(const std::string& path, const std::string& value, const std::string& setting) const {
    Feature(path, setting).WriteStrings(SplitString(value, ","));
}

std::string StepTest::Get(const std::string& path, const std::string& setting) const {
    return Feature(path, setting).ReadAsString();
}

std::vector<std::string> StepTest::Shown(ComponentRef list) {
    std::vector<std::string> names;
    for (const ComponentRef entry : list.Children()) {
        if ((entry.GetFlags() & ComponentFlag::Invisible) == 0) {
            names.push_back(entry.GetName());
        }
    }
    return names;
}

// The setting and the request control share the name, and the setting has to exist before the
// control is pointed at it. The control's position serves as the number that Shoot() and Queue()
// take.
int StepTest::AddSetting(const std::string& name) const {
    for (const MethodEntry method : {MethodEntry::CreateSetting, MethodEntry::CreateRequestControl}) {
        Call(method, {TextCell(name.c_str()), TextCell("Base")});
    }
    const ComponentRef control = At("ImagingSubsystem/ImageRequestCtrl/" + name);
    control.ChildAt(RequestControlEntry::Setting).WriteString(name);
    return control.Position();
}

// A failed assertion leaves only this function, and the calling test goes on. Look features up
// again afterwards, as the driver has been reopened.
void StepTest::SaveReopenAndLoad() {
    const std::vector where{TextCell("Steps"), IntCell(StorageFlag::Registry), IntCell(StorageScope::User)};
    ASSERT_EQ(Call(MethodEntry::SaveSettings, where), 0);
    Open();
    ASSERT_EQ(Call(MethodEntry::LoadSettings, where), 0);
}

Picture StepTest::PictureOf(int number) const {
    const auto read = [&](const char* name) { return OfRequest(number, std::string("Image/") + name).ReadInt(); };
    Picture picture{static_cast<TBufferPixelFormat>(read("PixelFormat")), read("Width"), read("Height")};
    const std::vector<uint8_t> bytes = Pixels(number);
    const size_t sampleBytes = SampleBytes(picture.format);
    for (size_t i = 0; i < bytes.size(); i += sampleBytes) {
        // The new sample starts as 0, so the bytes that are not copied stay clear.
        std::memcpy(&picture.samples.emplace_back(), &bytes[i], sampleBytes);
    }
    return picture;
}

Picture StepTest::Take() const {
    const int number = WaitFor();
    EXPECT_EQ(OfRequest(number, "Result").ReadEnum<TRequestResult>(), TRequestResult::OK);
    Picture picture = PictureOf(number);
    // Comes after the image has been copied, since an unlocked request may be used again.
    Unlock(number);
    return picture;
}

Picture StepTest::Shoot(int control) const {
    const int number = Single(control);
    EXPECT_GE(number, 0);
    // When nothing was queued there is nothing to wait for, so an empty picture is returned.
    return number >= 0 ? Take() : Picture();
}

int StepTest::Queue(int control) const {
    Camera().hold = true;
    // Counted before the request is queued, so that requests held earlier do not end the wait. On
    // return the camera has the request, and the test may change settings.
    const size_t held = Camera().HeldCount();
    const int number = Single(control);
    EXPECT_TRUE(Eventually([&] { return Camera().HeldCount() > held; }));
    return number;
}

void StepTest::Release() const {
    // Holding ends before the held requests are delivered, so that no later frame is added to
    // them.
    Camera().hold = false;
    while (Camera().Deliver()) {
    }
}

}  // namespace kq::test
