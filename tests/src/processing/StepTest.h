#pragma once

#include <gmock/gmock.h>

#include "src/driver/TestDriver.h"

namespace kq::test {

/// An image in a mono or packed format whose samples are bytes or words.
struct Picture {
    TBufferPixelFormat format = ibpfMono8;
    int width = 0;
    int height = 0;
    std::vector<int> samples;  ///< row by row, as they lie in memory
    std::optional<int> parity;

    /// The samples of one pixel, without the x of RGBx.
    std::vector<int> Pixel(int x, int y) const;
};

/// A one-channel picture of sample(x, y).
Picture Draw(TBufferPixelFormat format, int width, int height, const std::function<int(int, int)>& sample);
/// A red-green mosaic of one colour.
Picture FlatMosaic(TBufferPixelFormat format, int width, int height, std::array<int, 3> redGreenBlue);

/// A camera that serves chosen pictures on padded lines, and counts as a Bayer camera when they have a parity.
class PictureElement : public TestElement {
public:
    using TestElement::TestElement;

    /// From the next frame on, in a cycle. Not while a frame is being delivered.
    void Serve(std::vector<Picture> pictures);

    int Prepare(CProcHead& request) override;
    int InstallBuffer(CProcHead& request) override;
    RawFormat GetRawFormat(ComponentRef) override;

    std::vector<TBufferPixelFormat> accepted;  ///< what the steps asked for in the last request
    LUTHandOver lut;                           ///< of the last request

private:
    CImageLayout2D& Capture(CProcHead& request) override;

    std::vector<Picture> m_pictures{Draw(ibpfMono8, 2, 2, [](int, int) { return 0; })};
    size_t m_next = 0;
};

/// A driver with all processing steps. Paths start at a setting's "ImageProcessing" or "ImageDestination", whichever
/// has their first name.
class StepTest : public DriverTest {
protected:
    std::unique_ptr<CDeviceFuncObj> MakeElement(CDriver& driver) override;
    void InsertSteps(CDriver& driver) override;

    PictureElement& Camera() const { return static_cast<PictureElement&>(Element()); }
    void Serve(Picture picture) const { Camera().Serve({std::move(picture)}); }

    ComponentRef Feature(const std::string& path, const std::string& setting = "Base") const;
    /// Writes a number or a choice's name.
    void Set(const std::string& path, const std::string& value, const std::string& setting = "Base") const;
    std::string Get(const std::string& path, const std::string& setting = "Base") const;
    /// The names of the entries of a list that are not hidden.
    static std::vector<std::string> Shown(ComponentRef list);
    /// Creates a setting that is based on "Base", and answers the number of a request control that uses it.
    int AddSetting(const std::string& name) const;
    /// Under a name that no driver loads of its own accord.
    void SaveReopenAndLoad();

    /// The image of a finished request, which stays locked.
    Picture PictureOf(int number) const;
    /// Waits for the next finished request, and gives it back.
    Picture Take() const;
    /// Captures one image and gives its request back.
    Picture Shoot(int control = 0) const;
    /// Queues a request, and waits until the camera holds it. The camera goes on holding until Release().
    int Queue(int control = 0) const;
    /// Delivers all held requests.
    void Release() const;
};

}  // namespace kq::test
