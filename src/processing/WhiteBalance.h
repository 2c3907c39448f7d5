#pragma once

#include <memory>
#include <mutex>

#include "filters/convert/bayer/FltBayer.h"
#include "foundation/ComponentRef.h"

namespace kq {

struct DriverTemplates;

/// The white-balance side of the Bayer step: its features, the gains of each request, and the calibration, of which
/// one runs at a time. The request that finds "Calibrate Next Frame" measures; those that are queued behind it with the
/// same user list take its result, although they were prepared before there was one.
///
/// Prepare() runs on client threads, BeforeImage() and AfterImage() on the thread that runs the chain.
class WhiteBalance {
    struct Calibration;

public:
    /// What belongs to one request.
    struct RequestData {
        bool upToDate = false;  ///< cleared by the step when the setting has changed
        WhiteBalanceSetup setup;
        ComponentRef userList;  ///< none for a preset
        bool calibrationWanted = false;
        std::shared_ptr<Calibration> calibration;  ///< the one that it carries out or waits for
    };

    /// Creates the features in `processing`, with `handler` attached to each.
    static void CreateFeatures(ComponentRef processing, const DriverTemplates& templates, ComponentRef handler);
    /// Shows what applies to the chosen white balance, or nothing.
    static void ShowFeatures(ComponentRef processing, bool show);

    /// `processing` is the "ImageProcessing" list of the request's setting.
    void Prepare(int requestNumber, RequestData& data, ComponentRef processing);
    void BeforeImage(int requestNumber, const RequestData& data, CFltBayer& worker);
    /// Ends the request's calibration, if it has one, and publishes how it went. `result` is empty when the image never
    /// came or was no mosaic. Throws when the list refuses the gains.
    void AfterImage(int requestNumber, const std::optional<WhiteBalanceResult>& result);

private:
    struct Calibration {
        const int requestNumber;
        const ComponentRef userList;
        TWhiteBalanceAoiMode areaMode;
        std::optional<PerColor<double>> gains;  ///< once they are in the list
    };

    static void Read(RequestData& data, ComponentRef processing);

    std::mutex m_lock;  // guards m_pending and what any Calibration holds; innermost
    std::shared_ptr<Calibration> m_pending;
};

}  // namespace kq
