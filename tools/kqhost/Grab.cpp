#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "kqhost/DriverLog.h"
#include "kqhost/ImageFile.h"
#include "kqhost/Steps.h"

namespace kqhost {
namespace {

using Clock = std::chrono::steady_clock;

class Progress {
public:
    explicit Progress(long wanted) : m_wanted(wanted) {}

    long Frames() const { return m_frames; }
    long Failures() const { return m_failures; }

    void Count(const Request& request) {
        ++m_frames;
        if (request.isOK()) {
            m_bytes += static_cast<double>(request.image().size);
        } else {
            ++m_failures;
            const std::string reason = DriverLog::Reason();
            std::fprintf(stderr, "%skqhost: frame %ld: %s%s%s\n", m_onTerminal ? kClearLine : "", m_frames,
                         request.result().c_str(), reason.empty() ? "" : ". The driver says: ", reason.c_str());
        }
        DriverLog::Forget();  // so that each failed frame names its own reason
        m_last = Clock::now();
        if (m_onTerminal && m_last - m_shown > std::chrono::milliseconds(200)) {
            m_shown = m_last;
            std::fprintf(stderr, "%s%ld of %ld frames, %ld failed", kClearLine, m_frames, m_wanted, m_failures);
        }
    }

    void PrintSummary() const {
        std::fputs(m_onTerminal ? kClearLine : "", stderr);
        const double seconds = std::max(std::chrono::duration<double>(m_last - m_start).count(), 1e-9);
        std::printf("%ld frames, %ld failed, %.1f fps, %.1f MB/s\n", m_frames, m_failures,
                    static_cast<double>(m_frames - m_failures) / seconds, m_bytes / seconds / 1e6);
    }

private:
    static constexpr const char* kClearLine = "\r\033[K";

    const long m_wanted;
    const bool m_onTerminal = isatty(STDERR_FILENO) != 0;
    const Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = m_start;
    Clock::time_point m_shown = m_start;
    long m_frames = 0;
    long m_failures = 0;
    double m_bytes = 0.0;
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
    long queued = 0;
    const auto fillQueue = [&] {
        while (queued < step.frameCount && capture.requestImage()) {
            ++queued;
        }
    };

    fillQueue();
    if (queued == 0) {
        throw std::runtime_error("grab: every request is in use; 'call ImageRequestReset 0 0' frees the queued ones");
    }
    capture.startAcquisition();
    while (progress.Frames() < step.frameCount && !Interrupted()) {
        if (const auto request = capture.waitForImage(kInterruptCheckMs)) {
            progress.Count(*request);
            if (request->isOK()) {
                Save(*request, step.outputFile, progress.Frames() == step.frameCount);
            }
        }
        fillQueue();
    }
    progress.PrintSummary();
    capture.stopAcquisition();
    capture.reset();  // stops the camera, which unlocks its size and format for the next step
    if (progress.Failures() != 0) {
        throw std::runtime_error("grab: " + std::to_string(progress.Failures()) + " of " +
                                 std::to_string(progress.Frames()) + " frames failed");
    }
}

}  // namespace kqhost
