/*
 * Finds a chain of routines from one pixel format to another and runs an image through it. The
 * constructor collects the legs, going through intermediate formats where no direct routine
 * exists. Run first refuses unfit images, then cuts the rows into strips and takes each strip
 * through all legs before the next. Legs that cannot work in place write to scratch memory, except
 * the last of them, which writes to the destination.
 */
#include "filters/convert/Route.h"

#include <algorithm>
#include <memory>
#include <string>

#include "chain/image/FltBase.h"
#include "filters/convert/RouteTable.h"
#include "foundation/Errors.h"
#include "primitives/Parallel.h"

namespace kq::convert {
namespace {

constexpr int kStripPixels = 2048;  // a strip has as many rows as fit, and at least one
// Sizes the scratch rows, so no format written to scratch may need more bytes per pixel.
constexpr int kMaxPixelBytes = 6;

[[noreturn]] void Raise(const Routine& routine, int status, const std::string& text) {
    CFltBase::RaiseIPPError(std::string("kq::CFltFormatConvert::") + routine.name, status, text);
}

void Check(const Routine& routine, prim::Status status) {
    if (status != prim::Status::Ok) {
        Raise(routine, static_cast<int>(status),
              std::string("(") + (routine.primitive ? routine.primitive : routine.name) + ")");
    }
}

}  // namespace

// Equal or unsupported formats leave the route without legs; such a route must not be run, as the
// checks in Run look at the first leg.
Route::Route(TBufferPixelFormat source, TBufferPixelFormat destination) {
    if (source != destination && IsConvertible(source) && IsConvertible(destination)) {
        Append(source, destination);
    }
}

void Route::Append(TBufferPixelFormat source, TBufferPixelFormat destination) {
    const Way way = FindWay(source, destination);
    if (!way.routine) {
        Append(source, way.via);
        Append(way.via, destination);
        return;
    }
    if (!way.routine->inPlace) {
        // Each leg that is not in place overwrites this, so the last one wins. For the legs in
        // place, copy, copy, in place it ends at 2: leg 1 fills scratch, leg 2 the destination,
        // and leg 3 reworks the destination.
        m_legToDestination = static_cast<int>(m_legs.size());
    }
    m_legs.push_back({way.routine, destination});
}

bool Route::IsInPlace() const {
    return m_legToDestination < 0;
}

/// A refused image is passed on, so this comes before any routine has rewritten it.
void Route::RefuseUnfitImages(const Strip& source, const Strip& destination) const {
    for (const Leg& leg : m_legs) {
        if (leg.routine->needsTwoColumns && source.size.width < 2) {
            Raise(*leg.routine, errInputParameterInvalid,
                  "This function needs an input width greater then one in order to work");
        }
    }
    Check(*m_legs.front().routine, source.planes[0].Check(source.size));
    if (!IsInPlace()) {
        // Without a leg that leaves its strip, the destination is not written through, so it needs
        // no check.
        Check(*m_legs[m_legToDestination].routine, destination.planes[0].Check(source.size));
    }
}

void Route::RunStrip(Strip strip, const Strip& destination, std::array<Strip, 2> scratch) const {
    for (int index = 0; const Leg& leg : m_legs) {
        const bool reachesDestination = index++ == m_legToDestination;
        const Strip result = (leg.routine->inPlace ? strip
                              : reachesDestination ? destination
                                                   : scratch[0])
                                 .As(leg.result);
        Check(*leg.routine, leg.routine->run(strip, result));
        if (!leg.routine->inPlace) {
            // The strip just written is now in scratch[1], which leaves scratch[0] free for the
            // next leg. The pair is passed by value, so each strip starts afresh.
            std::swap(scratch[0], scratch[1]);
        }
        strip = result;
    }
}

void Route::Run(const Strip& source, const Strip& destination) const {
    RefuseUnfitImages(source, destination);

    const int width = source.size.width;
    // Width and height must be at least 1 here, for the division and the clamp. A width of 640
    // gives 3 rows, a width of 5000 gives 1.
    const int stripRows = std::clamp(kStripPixels / width, 1, source.size.height);
    const int scratchPitch = kMaxPixelBytes * width;
    const auto convertBand = [&](prim::RowBand band) {
        // Each band allocates its own two scratch strips, so threads share none. For a width of
        // 640 that is 2 * 3 * 3840 = 23040 bytes.
        const auto memory = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{2} * stripRows * scratchPitch);
        const Strip scratch{.size = {width, 2 * stripRows}, .planes = {{{memory.get(), scratchPitch}}}};
        for (int y = band.begin; y < band.end; y += stripRows) {
            const int rows = std::min(stripRows, band.end - y);
            RunStrip(source.Rows(y, rows), destination.Rows(y, rows),
                     {scratch.Rows(0, rows), scratch.Rows(stripRows, rows)});
        }
    };
    const std::size_t rowCost = std::size_t(source.planes[0].pitch + destination.planes[0].pitch) * m_legs.size();
    constexpr int kRowsSharingAByte = 2;  // in Mono12Packed_V2 of odd width
    // With a width of 5, rows 0 and 1 meet in the group of pixels 4 and 5, while row 2 starts a
    // new group at pixel 10. A border between bands is therefore harmless only before an even row.
    prim::ParallelRows(source.size.height, rowCost, convertBand, kRowsSharingAByte);
}

}  // namespace kq::convert
