/*
 * Runs one image filter with a fallback to the unprocessed input, and ranks the formats that the
 * filter accepts by their closeness to a wanted one. Execute() checks the input and calls the
 * derived DoExecute(), which can obtain its output through InstallOutput() or
 * InstallOutputOrGiveUp(). SelectOutputFormats() caches the ranking for the last wanted format
 * until AcceptFormats() changes the list. The output may lie in the filter's own layout or in the
 * request's user layout.
 */
#include "chain/image/FltBase.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/LogMsgWriter.h"

namespace kq {
namespace {

// The values index kRankings, so its rows must keep this order.
enum Category { Mono, DeepMono, Colour, DeepColour, PlanarColour };

// Each row of kRankings names all five categories, starting with the wanted format's own, so no
// accepted format drops out of a ranking. An empty `byDepth` equals no category and leaves the
// order of acceptance alone.
struct Ranking {
    std::array<Category, 5> order;
    std::optional<Category> byDepth;  ///< in this category the format of the most fitting depth goes first
};

/// Indexed by the category of the wanted format.
constexpr Ranking kRankings[] = {
    {{Mono, DeepMono, PlanarColour, Colour, DeepColour}},
    {{DeepMono, Mono, PlanarColour, DeepColour, Colour}, DeepColour},
    {{Colour, DeepColour, PlanarColour, Mono, DeepMono}},
    {{DeepColour, Colour, PlanarColour, DeepMono, Mono}, DeepMono},
    {{PlanarColour, Colour, DeepColour, Mono, DeepMono}},
};

int DepthOf(TBufferPixelFormat format) {
    return CImageLayout2D::GetChannelBitDepth(format);
}

// Depth 8 still counts as plain and 10 as deep. Planar formats form one category whatever their
// depth.
Category CategoryOf(TBufferPixelFormat format) {
    if (CImageLayout2D::GetChannelCount(format) == 1) {
        return DepthOf(format) > 8 ? DeepMono : Mono;
    }
    if (CImageLayout2D::IsPlanarFormat(format)) {
        return PlanarColour;
    }
    return DepthOf(format) > 8 ? DeepColour : Colour;
}

/// An exact match wins. The test for the others is lopsided, but it decides which format cameras are asked for.
void MoveBestDepthToFront(std::span<TBufferPixelFormat> formats, int depth) {
    // With 12 wanted and depths of 10, 16 and 12, the exact match ends the search and the order
    // becomes 12, 16, 10. An empty span is never accessed, because `best` stays 0.
    size_t best = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
        if (DepthOf(formats[i]) == depth) {
            best = i;
            break;
        }
        if (depth - DepthOf(formats[i]) < DepthOf(formats[best])) {
            best = i;
        }
    }
    if (best != 0) {
        std::swap(formats[0], formats[best]);
    }
}

}  // namespace

// A disabled filter, an unusable input and an EFilter all yield the input pointer itself, so the
// caller can pass the result on without knowing whether the filter ran. Other exceptions reach the
// caller.
CImageLayout2D* CFltBase::Execute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D* input) {
    constexpr const char* kFunction = "kq::CFltBase::Execute";
    if (!m_enabled) {
        return input;
    }
    if (input == nullptr) {
        driver.Logger().logError("%s of %s: ERROR! Invalid image layout pointer.\n", kFunction, m_name.c_str());
        return input;
    }
    if (!IsFormatSupported(*input)) {
        driver.Logger().logError("%s of %s: ERROR! Wrong image format. %s is not supported by this filter.\n",
                                 kFunction, m_name.c_str(), input->GetFormatInfo().name);
        return input;
    }
    // Remembered rather than assumed false, since an earlier installation for the request may have
    // set it.
    const bool userBufferWasTaken = request.userBufferTaken;
    try {
        return DoExecute(driver, request, *input);
    } catch (const EFilter& exception) {
        driver.Logger().logError(
            "%s of %s: ERROR! An exception was raised during filter execution(%s/%d). Returning unprocessed image.\n",
            kFunction, m_name.c_str(), exception.what(), exception.Code());
        request.userBufferTaken = userBufferWasTaken;  // the image is not in the client's memory after all
        return input;
    }
}

bool CFltBase::IsFormatSupported(const CImageLayout2D& layout) const {
    // Without a list every format is supported, although Accepts() alone then answers false.
    return m_acceptedFormats.empty() || Accepts(layout.GetFormat());
}

bool CFltBase::Accepts(TBufferPixelFormat format) const {
    return std::find(m_acceptedFormats.begin(), m_acceptedFormats.end(), format) != m_acceptedFormats.end();
}

void CFltBase::AcceptFormats(std::initializer_list<TBufferPixelFormat> formats) {
    m_acceptedFormats.insert(m_acceptedFormats.end(), formats);
    // Forces a new ranking, as the cached one lacks the added formats.
    m_preferencesFor.reset();
}

// The reference is to the cache, whose content changes with a call for another format.
const std::vector<TBufferPixelFormat>& CFltBase::SelectOutputFormats(TBufferPixelFormat wanted) {
    if (m_preferencesFor != wanted) {
        m_preferences = RankFormats(wanted);
        m_preferencesFor = wanted;
    }
    return m_preferences;
}

std::vector<TBufferPixelFormat> CFltBase::RankFormats(TBufferPixelFormat wanted) const {
    // ibpfRaw is ranked like a plain mono format without looking at its channels or depth.
    const Ranking& ranking = kRankings[wanted == ibpfRaw ? Mono : CategoryOf(wanted)];
    std::vector<TBufferPixelFormat> ranked;
    for (const Category category : ranking.order) {
        const size_t start = ranked.size();
        std::copy_if(m_acceptedFormats.begin(), m_acceptedFormats.end(), std::back_inserter(ranked),
                     [category](TBufferPixelFormat format) { return CategoryOf(format) == category; });
        if (category == ranking.byDepth) {
            // Only the formats just appended take part; those of better categories keep their
            // places.
            MoveBestDepthToFront(std::span(ranked).subspan(start), DepthOf(wanted));
        }
    }
    if (const auto exact = std::find(ranked.begin(), ranked.end(), wanted); exact != ranked.end()) {
        // A swap, not a rotation: the former first format moves to where the exact match was.
        std::iter_swap(ranked.begin(), exact);
    }
    return ranked;
}

void CFltBase::SetOutputFormat(TBufferPixelFormat format) {
    m_outputFormat = format;
    // An extent of 0 x 0 gives the layout its format before there is an image.
    m_outputLayout.Allocate(format, 0, 0);
}

void CFltBase::RaiseInvalidInputFormat(const CImageLayout2D& layout) const {
    // The input keeps its buffer: Execute() hands it on.
    if (!Accepts(layout.GetFormat())) {
        throw EInvalidInputFormat(m_name);
    }
}

void CFltBase::RaiseIPPError(const std::string& where, int status, const std::string& what) {
    throw EImageProcessing(where + " raised an internal exception (errorcode: " + std::to_string(status) + ", " + what +
                           ")");
}

CImageLayout2D& CFltBase::InstallOutput(CBufferInstaller& driver, CRequestMemory& request, const Installation& image) {
    // Checked before InstallUserBuffer(), which would already have counted the installation or
    // taken the client's memory.
    if (!CImageLayout2D::CanDescribe(image.format, image.width, image.height)) {
        throw EImageProcessing(FormatString("%s: Cannot create an output image of %dx%d pixels in format %d",
                                            m_name.c_str(), image.width, image.height, image.format));
    }
    CImageLayout2D* output = &m_outputLayout;
    driver.InstallUserBuffer(request, output, image);
    // The pointer may have been redirected to the request's user layout, so callers must write to
    // the returned layout and not to m_outputLayout.
    return *output;
}

CImageLayout2D& CFltBase::InstallOutputOrGiveUp(CBufferInstaller& driver, CRequestMemory& request,
                                                const Installation& image) try {
    return InstallOutput(driver, request, image);
} catch (const EBuffer& exception) {
    // Turns a lack of memory into the exception that InstallOutput() also throws for an image that
    // cannot be described.
    throw EImageProcessing(m_name + ": No memory for the output image: " + exception.Message());
}

}  // namespace kq
