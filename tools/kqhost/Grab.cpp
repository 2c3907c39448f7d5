#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "kqhost/DriverLog.h"
#include "kqhost/ImageFile.h"
#include "kqhost/Steps.h"

namespace kqhost {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kClearLine = "\r\033[K";

/// Failures in a row with the same result, shown as one line once the run ends.
struct FailureRun {
    std::string result;
    std::string reason;  ///< the driver's, for the first of them
    long first = 0;      ///< frame number; 0 for requests that came back while the camera was away
    long count = 0;

    void Print(bool onTerminal) const {
        const std::string tail = reason.empty() ? "" : ". The driver says: " + reason;
        std::fputs(onTerminal ? kClearLine : "", stderr);
        if (first == 0) {
            std::fprintf(stderr, "kqhost: while the camera was away: %s (%ld times)%s\n", result.c_str(), count,
                         tail.c_str());
        } else if (count == 1) {
            std::fprintf(stderr, "kqhost: frame %ld: %s%s\n", first, result.c_str(), tail.c_str());
        } else {
            std::fprintf(stderr, "kqhost: frames %ld to %ld: %s (%ld times)%s\n", first, first + count - 1,
                         result.c_str(), count, tail.c_str());
        }
    }
};

class Progress {
public:
    explicit Progress(long wanted) : m_wanted(wanted) {}

    bool onTerminal() const { return m_onTerminal; }
    long Frames() const { return m_frames; }
    long Failures() const { return m_failures; }

    /// A request that came back while the camera was away is no frame, and leaves the count to the frames to come.
    void Count(const Request& request, bool away) {
        if (!away) {
            ++m_frames;
        }
        if (request.isOK()) {
            m_bytes += static_cast<double>(request.image().size);
            EndRun();
        } else {
            m_failures += away ? 0 : 1;
            Extend(request.result(), away ? 0 : m_frames);
        }
        DriverLog::Forget();  // so that each run names its own reason
        m_last = Clock::now();
        if (m_onTerminal && m_last - m_shown > std::chrono::milliseconds(200)) {
            m_shown = m_last;
            std::fprintf(stderr, "%s%ld of %ld frames, %ld failed", kClearLine, m_frames, m_wanted, m_failures);
        }
    }

    void EndRun() {
        if (m_run) {
            m_run->Print(m_onTerminal);
            m_run.reset();
        }
    }

    void PrintSummary() {
        EndRun();
        std::fputs(m_onTerminal ? kClearLine : "", stderr);
        const double seconds = std::max(std::chrono::duration<double>(m_last - m_start).count(), 1e-9);
        std::printf("%ld frames, %ld failed, %.1f fps, %.1f MB/s\n", m_frames, m_failures,
                    static_cast<double>(m_frames - m_failures) / seconds, m_bytes / seconds / 1e6);
    }

private:
    void Extend(const std::string& result, long frame) {
        if (m_run && m_run->result == result && (m_run->first == 0) == (frame == 0)) {
            ++m_run->count;
            return;
        }
        EndRun();
        // While the camera is away the driver's reason only says that it cannot be reached.
        m_run =
            FailureRun{.result = result, .reason = frame == 0 ? "" : DriverLog::Reason(), .first = frame, .count = 1};
    }

    const long m_wanted;
    const bool m_onTerminal = isatty(STDERR_FILENO) != 0;
    const Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = m_start;
    Clock::time_point m_shown = m_start;
    long m_frames = 0;
    long m_failures = 0;
    double m_bytes = 0.0;
    std::optional<FailureRun> m_run;
};

/// The driver reopens a camera that comes back by itself, and only then calls it present again.
bool IsPresent(const Device& camera) {
    return Property(camera.entry().child("State")).readText() == "Present";
}

/// kqhost waits for a lost camera as long as a request waits for its image: the request time-out of the setting that
/// the requests use. Zero never elapses.
std::chrono::milliseconds RequestTimeout(Device& camera) {
    const std::string setting =
        Property(camera.driverData().child("ImagingSubsystem/ImageRequestCtrl/Base/Setting")).readText();
    const PropertyI timeout(
        DeviceComponentLocator(&camera, dltSetting, setting).findComponent("ImageRequestTimeout_ms"));
    return std::chrono::milliseconds(timeout.read());
}

/// The camera's absence from the first failure that shows it until it is present again.
class Absence {
public:
    explicit Absence(Device& camera) : m_camera(camera) {}

    bool IsAway() const { return m_away; }
    bool IsTooLong() const { return m_away && m_wait.count() != 0 && Clock::now() - m_since > m_wait; }
    std::chrono::milliseconds Wait() const { return m_wait; }

    /// After a failed request: whether the camera has just been found away.
    bool Begins() {
        if (IsAway() || IsPresent(m_camera)) {
            return false;
        }
        m_away = true;
        m_since = Clock::now();
        m_wait = RequestTimeout(m_camera);
        return true;
    }

    /// Whether the camera has just come back.
    bool Ends() {
        if (!IsAway() || !IsPresent(m_camera)) {
            return false;
        }
        m_away = false;
        return true;
    }

private:
    Device& m_camera;
    bool m_away = false;
    Clock::time_point m_since;
    std::chrono::milliseconds m_wait{};
};

void Save(const Request& request, std::string file, bool isLast) {
    const size_t mark = file.rfind('#');
    if (mark != std::string::npos) {
        file.replace(mark, 1, std::to_string(request.frameNumber()));
    }
    if (!file.empty() && (isLast || mark != std::string::npos)) {
        WriteImageFile(file, request.image());
    }
}

}  // namespace

void Grab(Device& camera, const Step& step) {
    constexpr int kInterruptCheckMs = 100;
    const FunctionInterface capture(&camera);
    Progress progress(step.frameCount);
    Absence absence(camera);
    long queued = 0;  // requests that have not come back yet
    const auto fillQueue = [&] {
        while (!absence.IsAway() && progress.Frames() + queued < step.frameCount && capture.requestImage()) {
            ++queued;
        }
    };

    fillQueue();
    if (queued == 0) {
        throw std::runtime_error("grab: every request is in use; 'call ImageRequestReset 0 0' frees the queued ones");
    }
    capture.startAcquisition();
    while (progress.Frames() < step.frameCount && !Interrupted() && !absence.IsTooLong()) {
        if (const auto request = capture.waitForImage(kInterruptCheckMs)) {
            --queued;
            if (!request->isOK() && absence.Begins()) {
                progress.EndRun();
                const std::string wait =
                    absence.Wait().count() == 0 ? "" : std::to_string(absence.Wait().count()) + " ms ";
                std::fprintf(stderr, "%skqhost: the camera was lost; waiting %sfor it to come back\n",
                             progress.onTerminal() ? kClearLine : "", wait.c_str());
            }
            progress.Count(*request, absence.IsAway());
            if (request->isOK()) {
                Save(*request, step.outputFile, progress.Frames() == step.frameCount);
            }
        }
        if (absence.Ends()) {
            progress.EndRun();
            std::fprintf(stderr, "%skqhost: the camera is back\n", progress.onTerminal() ? kClearLine : "");
            fillQueue();
            capture.startAcquisition();
        }
        fillQueue();
    }
    progress.PrintSummary();
    capture.stopAcquisition();
    capture.reset();  // stops the camera, which unlocks its size and format for the next step
    if (absence.IsTooLong()) {
        DriverLog::Forget();  // stopping a camera that is away fails, and says nothing about the loss
        throw std::runtime_error("grab: the camera was lost, and is not back after " +
                                 std::to_string(absence.Wait().count()) + " ms");
    }
    if (progress.Failures() != 0) {
        throw std::runtime_error("grab: " + std::to_string(progress.Failures()) + " of " +
                                 std::to_string(progress.Frames()) + " frames failed");
    }
}

}  // namespace kqhost
