// kq_stream_bench: the built driver, through its exports, with simulated cameras in other processes.

#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "bench/stream/Receivers.h"
#include "foundation/Strings.h"

namespace kq::bench {
namespace {

constexpr double kLongRun = 30;
constexpr double kShortRun = 4;
constexpr StreamSetup kSmallFrames{.width = 64, .height = 48, .buffers = 32};

// The client is a temporary that ends with the return statement, ahead of the manager it was made
// from. Gigabit and SmallFrames let another receiver capture from the same camera afterwards.
Tally CaptureWithDriver(const SimulatedCamera& camera, Seconds duration) {
    acquire::DeviceManager manager;
    return DriverClient(manager, camera).Capture(duration);
}

void ReportLosses(const std::string& stream, const Tally& tally) {
    Report(stream + ": frames incomplete or skipped", tally.incomplete + tally.skipped, AtMost(0),
           FormatString("%.0f whole and %.0f incomplete in %.0f s, %.0f MB/s, %.2f cores", tally.frames,
                        tally.incomplete, tally.usage.wall.count(), tally.MegabytesPerSecond(), tally.usage.Cores()));
}

void Gigabit(const std::string& name, bool joined, double duration) {
    const SimulatedCamera camera({.joined = joined});
    // The plain loop runs for half its time before the driver and half after it, so that a drift
    // in the machine's load weighs on both sides of the comparison.
    Tally plain = CaptureWithPlainLoop(camera, Lasting(kShortRun / 2));
    const Tally ours = CaptureWithDriver(camera, Lasting(duration));
    plain += CaptureWithPlainLoop(camera, Lasting(kShortRun / 2));
    ReportLosses(name, ours);
    // CPU time is set against the data received because the runs differ in length. The driver may
    // use at most half of what the plain loop does: 0.4 s against 1.0 s gives 0.4 and passes.
    Report(name + ": CPU per GB / plain loop", ours.CpuSecondsPerGigabyte() / plain.CpuSecondsPerGigabyte(),
           AtMost(0.5),
           FormatString("%.2f s against %.2f s", ours.CpuSecondsPerGigabyte(), plain.CpuSecondsPerGigabyte()));
}

void GigabitInSinglePackets() {
    Gigabit("Gigabit, single packets", false, kLongRun);
}

void GigabitInJoinedPackets() {
    Gigabit("Gigabit, joined packets", true, 2 * kShortRun);
}

void TenGigabit() {
    // 1.1e9 bytes per second are 8.8 Gbit/s.
    const SimulatedCamera camera({.bytesPerSecond = 1.1e9, .packetSize = 8000, .joined = true, .buffers = 16});
    ReportLosses("Ten gigabit, joined packets", CaptureWithDriver(camera, Lasting(kLongRun)));
}

void FourCameras() {
    std::deque<SimulatedCamera> cameras;
    while (cameras.size() < 4) {
        cameras.emplace_back(StreamSetup{});
    }
    acquire::DeviceManager manager;
    // Filled completely before the first capture starts, since the tasks hold references to its
    // elements and further growth could move them.
    std::vector<DriverClient> clients;
    for (const SimulatedCamera& camera : cameras) {
        clients.emplace_back(manager, camera);
    }
    std::vector<std::future<Tally>> captures;
    for (const DriverClient& client : clients) {
        // The launch policy starts each capture on a thread of its own. Deferred tasks would start
        // in get, and the four captures would follow one another.
        captures.push_back(std::async(std::launch::async, [&client] { return client.Capture(Lasting(kLongRun)); }));
    }
    Tally sum;
    for (auto& capture : captures) {
        const Tally one = capture.get();
        // This adds up the usage as well, which the next line puts right: with the wall time
        // counted four times, the rate in MB/s would come out at about a quarter.
        sum += one;
        sum.usage = one.usage;  // each is that of the whole process, over the same time
    }
    ReportLosses("Four gigabit cameras", sum);
}

void Colour() {
    constexpr StreamSetup kSetup{.format = "BayerRG8"};
    const SimulatedCamera camera(kSetup);
    acquire::DeviceManager manager;
    const DriverClient client(manager, camera);
    client.Set("ImageDestination/PixelFormat", "RGBx888Packed");
    client.Set("WhiteBalance", "User1");
    client.Set("WhiteBalanceSettings-1/RedGain", "1.37");
    client.Set("WhiteBalanceSettings-1/BlueGain", "1.82");
    const Tally tally = client.Capture(Lasting(kLongRun / 2), [&](const acquire::Request& request) {
        // One byte per pixel in the mosaic becomes four in RGBx. Without this check, a stream
        // handed on raw would yield figures for work that was not done.
        if (request.image().size != 4 * kSetup.FrameSize()) {
            throw std::runtime_error("the frame was not converted");
        }
    });
    ReportLosses("Gigabit BayerRG8 to white-balanced RGBx", tally);
    Report("In that stream: allocations of 64 KiB or more", tally.usage.largeAllocations, AtMost(0),
           FormatString("%.1f small ones per frame, the client's included", tally.usage.allocations / tally.frames));
    // Memory mapped anew for a frame costs about one fault for each 4096-byte page touched, so the
    // pages of a raw frame give the scale for this target.
    Report("In that stream: page faults per frame", tally.usage.pageFaults / tally.frames, AtMost(1),
           FormatString("%.0f in all; one raw frame has %zu pages", tally.usage.pageFaults, kSetup.FrameSize() / 4096));

    constexpr double kOtherMegabytes = 40;
    // One byte per pixel for the mosaic plus four for the colour image, times the requests. Ten
    // requests with mosaics of 2 MB, say, would give 10 * 5 * 2 = 100 MB and a target of 140 MB.
    const double buffers = kSetup.buffers * (1 + 4.0) * static_cast<double>(kSetup.FrameSize());
    Report("In that stream: resident MB", ResidentBytes() / 1e6, AtMost(std::floor(buffers / 1e6) + kOtherMegabytes),
           FormatString("the target is a mosaic and a colour image for each of %d requests, plus %.0f MB",
                        kSetup.buffers, kOtherMegabytes));
}

void SmallFrames() {
    constexpr double kMoreThanAnyoneTakes = 1e6;
    StreamSetup setup = kSmallFrames;
    // Asks for a million frames per second, so that the receiver and not the camera's setting
    // limits the rate.
    setup.bytesPerSecond = kMoreThanAnyoneTakes * static_cast<double>(setup.FrameSize());
    setup.joined = true;  // the simulator is fastest that way
    const SimulatedCamera camera(setup);
    Tally ours;
    Tally bare;
    // The receivers take turns of one second, three each, so that a change in the machine's load
    // does not fall on one of them alone.
    for (int turn = 0; turn < 3; ++turn) {
        ours += CaptureWithDriver(camera, Lasting(1));
        bare += CaptureWithProducer(camera, Lasting(1));
    }
    Report("64x48: frames per second / bare producer", ours.FramesPerSecond() / bare.FramesPerSecond(), AtLeast(0.5),
           FormatString("%.0f against %.0f of the %.0f sent; %.0f µs of CPU and %.1f allocations per frame",
                        ours.FramesPerSecond(), bare.FramesPerSecond(),
                        (bare.frames + bare.skipped) / bare.usage.wall.count(),
                        ours.usage.cpu.count() * 1e6 / ours.frames, ours.usage.allocations / ours.frames));
}

/// A camera behind a switch that delays each packet by 1 to 3 ms, so that they overtake each other, against the same
/// link in order: the whole frames and the requests to send packets again.
void Reordering() {
    constexpr StreamSetup kVga{.width = 640, .height = 480, .bytesPerSecond = 30 * 640 * 480};
    for (const double loss : {0.0, 0.01}) {
        struct Result {
            double whole = 0;
            double requestsPerFrame = 0;
        };
        // Delay and loss belong to the camera's setup, so each link gets a simulated camera and a
        // client of its own.
        const auto capture = [&](const char* delay) {
            StreamSetup setup = kVga;
            setup.loss = loss;
            setup.delay = delay;
            const SimulatedCamera camera(setup);
            acquire::DeviceManager manager;
            const DriverClient client(manager, camera);
            const acquire::PropertyI64 requests(client.Find("RetransmitCount"));
            // The count before the capture is subtracted, so that the requests of this run remain:
            // 150 more over 300 frames are 0.5 a frame.
            const std::int64_t before = requests.read();
            const Tally tally = client.Capture(Lasting(kLongRun / 3));
            // Lost frames stay in the divisor: 294 whole ones of 300 give 98 %, whether the other
            // six came incomplete or not at all.
            const double frames = tally.frames + tally.incomplete + tally.skipped;
            return Result{100 * tally.frames / frames, static_cast<double>(requests.read() - before) / frames};
        };
        const Result inOrder = capture("1");
        const Result reordered = capture("1-3");
        const std::string link = FormatString("640x480 at 30 fps, %.0f %% lost", 100 * loss);
        // The target follows the result in order: if 99 % come whole there, reordering may bring
        // that down to 96 %.
        Report(link + ", packets delayed 1 to 3 ms: % of frames whole", reordered.whole, AtLeast(inOrder.whole - 3),
               FormatString("%.1f %% delayed 1 ms, in order", inOrder.whole));
        Report(link + ": resend requests a frame, delayed 1 to 3 ms", reordered.requestsPerFrame, {},
               FormatString("%.2f in order", inOrder.requestsPerFrame));
    }
}

/// The latest moment, on our clock, that is certainly not after the camera's clock began.
Clock::time_point CameraEpoch(const DriverClient& client) {
    const acquire::Method latch(client.Find("GevTimestampControlLatch@i"));
    const acquire::PropertyI64 ticks(client.Find("GevTimestampValue"));
    Clock::time_point epoch;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Taken before the latch, so the camera holds its count at this moment or later, and this
        // moment minus the count is no later than the true start. A latch 50 µs later makes the
        // result 50 µs too early, so the largest of the 100 results comes nearest.
        const auto before = Clock::now();
        latch.call();
        // Takes one tick for one nanosecond. The read has to follow the latch to get the count
        // held by it.
        epoch = std::max(epoch, before - std::chrono::nanoseconds(ticks.read()));
    }
    return epoch;
}

/// The camera stamps a frame before it sends the first packet, so each figure is an upper bound.
void Latency() {
    constexpr double kFramesPerSecond = 499;  // in step with no round interval
    StreamSetup setup = kSmallFrames;
    setup.bytesPerSecond = kFramesPerSecond * static_cast<double>(setup.FrameSize());
    const SimulatedCamera camera(setup);
    acquire::DeviceManager manager;
    const DriverClient client(manager, camera);
    const Clock::time_point epoch = CameraEpoch(client);
    std::vector<double> delays;
    client.Capture(Lasting(kShortRun), [&](const acquire::Request& request) {
        // Read first, so that fetching the time stamp does not add to the delay.
        const auto now = Clock::now();
        const std::chrono::microseconds stamp(acquire::PropertyI64(request.list().child("Info/TimeStamp_us")).read());
        // If the epoch is 20 µs too early, a true delay of 100 µs shows as 120 µs.
        delays.push_back(Seconds(now - (epoch + stamp)).count() * 1e6);
    });
    Report("64x48: µs from sending to the return of the wait, median", Percentile(delays, 0.5), {},
           FormatString("%zu frames", delays.size()));
    Report("The same, 99th percentile", Percentile(delays, 0.99), AtMost(1000));
}

/// Many threads read three features of one open camera, as a program that shows them does; each read passes the
/// feature adapter's lock, which serves its waiters in turn.
void ReadFeatures() {
    constexpr int kThreadCounts[] = {1, 2, 8, 32};
    const SimulatedCamera camera({.width = 640, .height = 480});
    acquire::DeviceManager manager;
    const DriverClient client(manager, camera);
    const std::vector<acquire::Property> features = {acquire::Property(client.Find("ExposureTime")),
                                                     acquire::Property(client.Find("Gain")),
                                                     acquire::Property(client.Find("Width"))};
    for (const int threads : kThreadCounts) {
        std::atomic<bool> stop = false;
        std::atomic<double> reads = 0;
        const Usage before = Usage::Now();
        {
            // The readers are joined at the end of this block, so their counts are all in the
            // total before the usage is taken. The flag has to be set before that, or the joins
            // would wait for ever.
            std::vector<std::jthread> readers;
            for (int i = 0; i < threads; ++i) {
                readers.emplace_back([&] {
                    // Counted locally and added to the shared total once, so that the readers do
                    // not contend for it at each read.
                    double own = 0;
                    for (std::size_t next = 0; !stop; ++own, ++next) {
                        features[next % features.size()].readText();
                    }
                    reads += own;
                });
            }
            std::this_thread::sleep_for(Lasting(kShortRun / 2));
            stop = true;
        }
        const Usage used = Usage::Since(before);
        Report(FormatString("Feature reads from %d threads on one camera, thousands per second", threads),
               reads / used.wall.count() / 1e3, {},
               FormatString("%.1f µs of CPU per read", used.cpu.count() * 1e6 / reads));
    }
}

/// Closes a streaming camera while four other threads grab, wait, write and read, each until the close ends its use.
double CloseBesideBusyThreads(acquire::DeviceManager& manager, const SimulatedCamera& camera) {
    DriverClient client(manager, camera);
    client.Capture({});
    const acquire::Method single(client.Find("ImageRequestSingle@ii"));
    const acquire::Method waitFor(client.Find("ImageRequestWaitFor@iii"));
    const acquire::Method unlock(client.Find("ImageRequestUnlock@ii"));
    const acquire::Property exposure(client.Find("ExposureTime"));
    const acquire::Property width(client.Find("Width"));
    // A negative number means that the wait brought no request. One that it did bring, number 0
    // included, is unlocked at once, so that it can be used again.
    const auto take = [=](int timeoutMs) {
        if (const auto number = waitFor.call({timeoutMs, 0}); number >= 0) {
            unlock.call({static_cast<int>(number)});
        }
    };
    // The second role waits up to 60 s, so that without a frame it is the close that must end its
    // wait. The third writes 1000 and 2000 by turns, so that each of its writes changes the value.
    const std::vector<std::function<void()>> roles = {
        [=] {
            single.call({0});
            take(1'000);
        },
        [=] { take(60'000); },
        [=, value = 0]() mutable { exposure.writeText(std::to_string(1'000 + (value++ % 2) * 1'000)); },
        [=] { width.readText(); },
    };
    std::atomic<bool> closed = false;
    std::atomic<size_t> begun = 0;
    std::vector<std::jthread> threads;
    for (const auto& role : roles) {
        threads.emplace_back([&closed, &begun, role] {
            // Counts the thread once, then repeats its role until the close is over. A role may
            // throw once the camera is closed under it; the loop drops the exception and yields.
            for (++begun; !closed;) {
                try {
                    role();
                } catch (const std::exception&) {
                    std::this_thread::yield();
                }
            }
        });
    }
    // Holds the close back until all four threads have begun, so that it does not run ahead of
    // them.
    while (begun < roles.size()) {
        std::this_thread::yield();
    }
    const auto start = Clock::now();
    client.Close();
    const double took = Seconds(Clock::now() - start).count() * 1e3;
    // Set after the time is taken, so that joining the threads does not count, and before the
    // return, where their destructors would otherwise wait for ever.
    closed = true;
    return took;
}

void IdleAndClosing() {
    const SimulatedCamera camera({.width = 640, .height = 480});
    acquire::DeviceManager manager;
    std::vector<double> closing;
    for (int round = 0; round < 5; ++round) {
        DriverClient client(manager, camera);
        // Measured in the first round alone, before its capture, while the camera is open but this
        // client has not yet streamed.
        if (round == 0) {
            const Usage before = Usage::Now();
            std::this_thread::sleep_for(Lasting(kShortRun));
            Report("An open, idle camera, % of a core", 100 * Usage::Since(before).Cores(), AtMost(0.5));
        }
        client.Capture({});
        const auto start = Clock::now();
        client.Close();
        closing.push_back(Seconds(Clock::now() - start).count() * 1e3);
    }
    // The limit of 100 ms on the median is half of a thread's time-out, so closes that sit one out
    // miss it.
    Report("Closing a streaming camera, ms", Percentile(closing, 0.5), AtMost(100),
           FormatString("at worst %.1f; a thread's time-out is 200", Percentile(closing, 1)));

    const size_t busyCloses = IsSmokeRun() ? 1 : 40;  // each costs an open, about a second
    std::vector<double> busyClosing;
    while (busyClosing.size() < busyCloses) {
        busyClosing.push_back(CloseBesideBusyThreads(manager, camera));
    }
    // With 40 closes the 99th percentile lies near the slowest, so that even a rare slow close
    // shows, which the median in the detail would hide.
    Report("The same beside four threads that grab, wait, write and read, ms, 99th percentile",
           Percentile(busyClosing, 0.99), AtMost(100),
           FormatString("median %.1f, against %.1f alone, in %zu closes", Percentile(busyClosing, 0.5),
                        Percentile(closing, 0.99), busyClosing.size()));
}

}  // namespace
}  // namespace kq::bench

int main(int argc, char** argv) {
    using namespace kq::bench;
    return RunCases(argc, argv,
                    {{"gigabit", GigabitInSinglePackets},
                     {"gigabit-joined", GigabitInJoinedPackets},
                     {"ten-gigabit", TenGigabit},
                     {"four-cameras", FourCameras},
                     {"colour", Colour},
                     {"small-frames", SmallFrames},
                     {"reordering", Reordering},
                     {"latency", Latency},
                     {"idle", IdleAndClosing},
                     {"feature-reads", ReadFeatures}});
}
