// kqcamsim: one simulated camera, from "ready" until a signal.

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "kqcamsim/Camera.h"
#include "os/Files.h"

namespace {

using namespace kq;

constexpr int kFailure = 1;
// Given for a command line that does not parse, and also for a `std::invalid_argument` that `Run`
// throws once the options have been read.
constexpr int kWrongUsage = 2;
/// Frames are held in memory; a larger file is surely a wrong name.
constexpr std::size_t kLargestFramesFile = std::size_t{1} << 30;

struct Options {
    sim::CameraConfig camera;
    std::string framesFile;
    sim::Faults faults;
};

// The callbacks and bound options keep references into `options`, so it has to outlive the call of
// `parse` that fills it.
void DeclareOptions(CLI::App& app, Options& options) {
    sim::CameraConfig& camera = options.camera;
    const auto setAddress = [&camera](const std::string& text) {
        // Text that is no address becomes 0, which is not a loopback address either, so one check
        // turns down both.
        camera.address = os::ParseIpv4(text).value_or(0);
        if (!os::IsLoopback(camera.address)) {
            throw CLI::ValidationError("--address", "expected 127.x.y.z");
        }
    };
    const auto setSize = [&camera](const std::string& text) {
        char rest = 0;
        // The trailing %c catches what follows the height: "640x480" fills two fields and passes,
        // "640x480p" fills three and "640" only one. Nine digits at most keep each number within
        // 32 bits.
        if (std::sscanf(text.c_str(), "%9ux%9u%c", &camera.width, &camera.height, &rest) != 2) {
            throw CLI::ValidationError("--size", "expected WxH");
        }
    };
    app.add_option("--model", camera.model, "The kind of camera")->check(CLI::IsMember(sim::ModelNames()));
    app.add_option("--serial", camera.identity.serial, "Its serial number");
    app.add_option_function<std::string>("--address", setAddress, "Its address; by default the first free one")
        ->type_name("127.x.y.z");
    app.add_option_function<std::string>("--size", setSize, "The size of its sensor")->type_name("WxH");
    app.add_option("--format", camera.format, "The pixel format that it starts in")->capture_default_str();
    app.add_option("--frames", options.framesFile, "Raw payloads to send in a cycle, in place of the moving chart")
        ->type_name("FILE");
    app.add_option("--fps", camera.fps, "Frames per second")->capture_default_str();
    const auto setDelay = [&faults = options.faults](const std::string& text) {
        double shortest = 0;
        double longest = 0;
        char rest = 0;
        // "1.5" fills one field and holds every packet back for 1500 microseconds; "1-3" fills two
        // and gives 1000 to 3000. A third field means that something follows the range.
        const int fields = std::sscanf(text.c_str(), "%lf-%lf%c", &shortest, &longest, &rest);
        if ((fields != 1 && fields != 2) || shortest < 0 || (fields == 2 && longest < shortest)) {
            throw CLI::ValidationError("--delay", "expected MS or MS-MS");
        }
        const auto microseconds = [](double ms) { return std::chrono::microseconds(std::llround(ms * 1000)); };
        faults.shortestDelay = microseconds(shortest);
        faults.longestDelay = microseconds(fields == 2 ? longest : shortest);
    };
    app.add_option("--loss", options.faults.loss, "The share of stream packets to lose")
        ->check(CLI::Number)
        ->check(CLI::Range(0.0, 1.0));
    app.add_option_function<std::string>("--delay", setDelay,
                                         "How long each stream packet is held back; with a range, packets overtake "
                                         "each other")
        ->type_name("MS[-MS]");
    // The exclamation mark makes this a negated flag: giving it stores false in `joinsPackets`.
    app.add_flag("!--single-packets", camera.joinsPackets, "Never let the kernel join the packets of a fast stream");
}

std::vector<sim::Bytes> ReadFrames(const std::string& path, std::size_t frameSize) {
    std::string content;
    if (const std::error_code error = os::ReadRegularFile(path, content, kLargestFramesFile)) {
        throw std::system_error(error, path);
    }
    // `frameSize` must not be 0. With frames of 307200 bytes, a file of 614400 holds two, and one
    // of 614401 is refused.
    if (content.empty() || content.size() % frameSize != 0) {
        throw std::runtime_error(path + " does not hold whole frames of " + std::to_string(frameSize) + " bytes");
    }
    std::vector<sim::Bytes> frames;
    // Only runs of bytes are taken, so the byte order given here has no effect. The check above
    // makes the last frame end exactly where the content does.
    for (os::ByteReader reader(os::AsBytes(content), std::endian::native); reader.Remaining() > 0;) {
        const os::ByteView frame = reader.Bytes(frameSize);
        frames.emplace_back(frame.begin(), frame.end());
    }
    return frames;
}

void Run(const Options& options) {
    // Blocked before the camera's threads begin, so that only the wait below receives them.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&endSignals, number);
    }
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    sim::Camera camera(options.camera);
    camera.SetFaults(options.faults);
    if (!options.framesFile.empty()) {
        // The frame size comes from the camera, so the file can be read only once the camera
        // exists.
        camera.Serve(ReadFrames(options.framesFile, camera.ImageSize()));
    }
    // `std::endl` flushes, so that a program reading this through a pipe sees the line at once.
    std::cout << "ready" << std::endl;
    int received = 0;
    // A signal that arrived since the mask was set is still pending and ends this wait
    // immediately. Returning then destroys the camera in the ordinary way.
    sigwait(&endSignals, &received);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("A simulated GigE Vision camera on loopback.", "kqcamsim");
    try {
        Options options;
        DeclareOptions(app, options);
        app.parse(argc, argv);
        Run(options);
        return 0;
    } catch (const CLI::CallForHelp& help) {
        // `CallForHelp` is itself a `ParseError`, so its handler has to stand before the general
        // one.
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << "kqcamsim: " << error.what() << "; try 'kqcamsim --help'\n";
        return kWrongUsage;
    } catch (const std::exception& error) {
        std::cerr << "kqcamsim: " << error.what() << '\n';
        // A bad setting may come to light only while the camera is being built, and still counts
        // as wrong usage. Other errors, such as an unreadable frames file, give `kFailure`.
        return dynamic_cast<const std::invalid_argument*>(&error) != nullptr ? kWrongUsage : kFailure;
    }
}
