/*
 * Repairs listed defective pixels in place or searches an image for new ones, depending on the
 * mode. ReplaceDefects works from neighbours found by Reach, two pixels away in a mosaic and one
 * otherwise, while the two detectors give Search a test for a single pixel. The shared list stays
 * locked during a whole pass. After a search it is also packed into the record that TakeRecord
 * hands out.
 */
#include "filters/correction/FltDefectivePixel.h"

#include <algorithm>

#include "filters/correction/MonoImage.h"
#include "foundation/LogMsgWriter.h"

namespace kq {
namespace {

/// The coordinates on one axis from `first` to `last`, in steps of the distance between pixels of one colour.
struct Reach {
    int first;
    int last;

    /// To both sides, or at a border to one. Nothing where the image is too small even for that.
    static std::optional<Reach> Around(int position, int distance, int extent) {
        // With a distance of 2 and an extent of 10, position 5 reaches from 3 to 7, position 0
        // from 0 to 2 and position 9 from 7 to 9.
        const Reach reach{position < distance ? position : position - distance,
                          position < extent - distance ? position + distance : position};
        return reach.first != reach.last ? std::optional(reach) : std::nullopt;
    }
};

template <class T>
void ReplaceByAverage(prim::Plane<T> samples, Defect defect, Reach columns) {
    T* row = samples.Row(defect.y);
    // At a border both sides fall on the one neighbour there is, and the average is its value.
    const int left = columns.first != defect.x ? columns.first : columns.last;
    const int right = columns.last != defect.x ? columns.last : columns.first;
    row[defect.x] = static_cast<T>((row[left] + row[right]) / 2);
}

template <class T>
void ReplaceByMedian(prim::Plane<T> samples, Defect defect, Reach columns, Reach rows, int distance) {
    std::array<int, 8> neighbours;
    neighbours.fill(INT32_MAX);
    size_t count = 0;
    for (int y = rows.first; y <= rows.last; y += distance) {
        for (int x = columns.first; x <= columns.last; x += distance) {
            if (Defect{x, y} != defect) {
                neighbours[count++] = samples.Row(y)[x];
            }
        }
    }
    std::ranges::sort(neighbours);
    // Eight neighbours average the sorted places 3 and 4; the five at an edge and the three in a
    // corner have one middle, taken twice. The unused places hold INT32_MAX and so sort behind
    // them.
    samples.Row(defect.y)[defect.x] = static_cast<T>((neighbours[(count - 1) / 2] + neighbours[count / 2]) / 2);
}

/// Lists the pixels for which isDefective(x, y) holds.
template <class Test>
void Search(DefectList& list, const CImageLayout2D& image, const Test& isDefective) {
    list.With([&](std::vector<Defect>& defects) {
        for (int y = 0; y < image.GetHeight(); ++y) {
            for (int x = 0; x < image.GetWidth() && defects.size() < CFltDefectivePixel::kMaxDefects; ++x) {
                // Searches add to the same list, so a pixel already in it is skipped. The cheap
                // test comes first, because the count walks the whole list.
                if (isDefective(x, y) && std::ranges::count(defects, Defect{x, y}) == 0) {
                    defects.push_back({x, y});
                }
            }
        }
    });
}

}  // namespace

CFltDefectivePixel::CFltDefectivePixel(DefectList& defects) : CFltBase("DefectivePixel", true), m_defects(defects) {
    AcceptFormats({ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16});
}

CImageLayout2D* CFltDefectivePixel::DoExecute(CBufferInstaller& driver, CRequestMemory&, CImageLayout2D& input) {
    switch (m_setup.mode) {
    case DefectivePixelsMode::Average3x1:
    case DefectivePixelsMode::Median3x3:
        ReplaceDefects(input);
        break;
    case DefectivePixelsMode::SearchLeaky:
        DetectLeakyPixels(input);
        break;
    case DefectivePixelsMode::SearchCold:
        DetectColdPixelsBayer(input, driver.Logger());
        break;
    default:
        break;
    }
    if (m_setup.Searches()) {
        m_record = m_defects.With(BuildDefectRecord);
    }
    return &input;
}

/// In the order of the list, so that a later entry sees what an earlier one was replaced by.
void CFltDefectivePixel::ReplaceDefects(const CImageLayout2D& image) const {
    const int distance = image.HasAttribute(ilaBayerParity) ? 2 : 1;
    const auto replace = [&](auto samples, Defect defect) {
        const auto columns = Reach::Around(defect.x, distance, image.GetWidth());
        // Around accepts some positions outside the image: with a distance of 1, position 10 of 10
        // reaches from 9 to 10. They must be dropped before a row is touched.
        if (!columns || defect.x >= image.GetWidth() || defect.y >= image.GetHeight()) {
            return;
        }
        if (m_setup.mode == DefectivePixelsMode::Average3x1) {
            ReplaceByAverage(samples, defect, *columns);
        } else if (const auto rows = Reach::Around(defect.y, distance, image.GetHeight())) {
            // Needs neighbouring rows too: in an image of one row the pixel keeps its value,
            // whereas the average manages.
            ReplaceByMedian(samples, defect, *columns, *rows, distance);
        }
    };
    m_defects.With([&](const std::vector<Defect>& defects) {
        for (const Defect defect : defects) {
            WithMonoSamples(image, [&](auto samples) { replace(samples, defect); });
        }
    });
}

void CFltDefectivePixel::DetectLeakyPixels(const CImageLayout2D& image) const {
    WithMonoSamples(image, [&](auto samples) {
        Search(m_defects, image, [&](int x, int y) { return samples.Row(y)[x] > m_setup.leakyLimit; });
    });
}

/// An image that is no mosaic is judged as one that starts with red and green.
void CFltDefectivePixel::DetectColdPixelsBayer(const CImageLayout2D& image, const LogMsgWriter& logger) const {
    // The pixels are read as bytes below, so other formats leave the list as it is.
    if (image.GetFormat() != ibpfMono8) {
        logger.logError("%s(%d): Invalid data format(%d)\n", "kq::CFltDefectivePixel::AverageBayer", __LINE__,
                        image.GetFormat());
        return;
    }
    const prim::Plane<uint8_t> samples{image.GetData(), image.GetLinePitch()};
    const ColourMeans means(samples, {image.GetWidth(), image.GetHeight()}, ParityOf(image).value_or(bmpRG));
    const int kept_pc = 100 - m_setup.coldDeviation_pc;
    // A colour mean of 100 and a deviation of 15 put the limit at 85: 84 is listed, 85 is not.
    Search(m_defects, image,
           [&](int x, int y) { return samples.Row(y)[x] < kept_pc * static_cast<int>(means.At(x, y)) / 100; });
}

}  // namespace kq
