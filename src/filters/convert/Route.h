#pragma once

#include <vector>

#include "filters/convert/Strip.h"

namespace kq::convert {

/// A conversion routine, and what its error texts call it.
struct Routine {
    const char* name = nullptr;
    prim::Status (*run)(const Strip& source, const Strip& destination) = nullptr;
    const char* primitive = nullptr;  ///< null if it does the work itself
    bool inPlace = false;
    bool needsTwoColumns = false;
};

/// The routines that lead from one pixel format to another.
///
/// An image takes the whole route a few rows at a time. So the formats on the way never leave the processor's cache,
/// and no image has to be allocated for them.
class Route {
public:
    Route(TBufferPixelFormat source, TBufferPixelFormat destination);

    /// False if the formats are the same, or if there is no way between them.
    bool Exists() const { return !m_legs.empty(); }

    /// Then the result takes the place of the source, which keeps its line pitch.
    bool IsInPlace() const;

    /// Converts a whole image, spreading it over threads; a route that IsInPlace() does not use `destination`.
    /// Throws EImageProcessing.
    void Run(const Strip& source, const Strip& destination) const;

private:
    struct Leg {
        const Routine* routine;
        TBufferPixelFormat result;
    };

    void Append(TBufferPixelFormat source, TBufferPixelFormat destination);
    void RefuseUnfitImages(const Strip& source, const Strip& destination) const;
    void RunStrip(Strip strip, const Strip& destination, std::array<Strip, 2> scratch) const;

    std::vector<Leg> m_legs;
    int m_legToDestination = -1;  // the last that is not in place
};

}  // namespace kq::convert
