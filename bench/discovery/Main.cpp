// kq_discovery_bench: lists of simulated cameras through the built driver, as a host lists them.

#include <deque>
#include <fstream>
#include <sstream>

#include "bench/Harness.h"
#include "foundation/Strings.h"
#include "host/kqSTRATA_CPP/kqSTRATA_acquire.h"
#include "kqcamsim/Camera.h"

namespace kq::bench {
namespace {

namespace acquire = kqSTRATA::acquire;

// These must ascend, since GrowingNetwork only ever adds cameras; it compares the last crowd with
// the first.
constexpr std::size_t kCrowds[] = {25, 50, 100, 200};
constexpr std::size_t kSmokeCrowds[] = {4};
constexpr int kLists = 5;
// Each camera's address is this plus its index, so the 200th camera gets kFirstAddress + 199.
constexpr os::Ipv4 kFirstAddress = 0x7F010001;

/// The kernel's UDP counters of this process's network, which its cameras share.
struct UdpCounters {
    double sent = 0;
    double dropped = 0;  ///< for a full receive buffer
};

// The file comes in pairs of lines, one of names and one of values, so two are read at a time.
// Counters are found by name, whatever their column.
UdpCounters ReadUdpCounters() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names;
    std::string values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        // The colon matters: without it a line for UdpLite would match as well.
        if (!names.starts_with("Udp:")) {
            continue;
        }
        std::istringstream nameWords(names);
        std::istringstream valueWords(values);
        UdpCounters counters;
        // Names and values are walked in step. The first pair is the prefix itself, which matches
        // neither name, so it never reaches std::stod.
        for (std::string name, value; nameWords >> name && valueWords >> value;) {
            if (name == "OutDatagrams") {
                counters.sent = std::stod(value);
            } else if (name == "RcvbufErrors") {
                counters.dropped = std::stod(value);
            }
        }
        return counters;
    }
    throw std::runtime_error("the kernel has no UDP counters in /proc/net/snmp");
}

struct List {
    Seconds time{};
    UdpCounters traffic;
    std::size_t listed = 0;
};

/// Loads the driver, which searches once, and reads what a host shows of each camera.
List ListCameras() {
    // The counters only ever grow, so the traffic of one list is the difference of two readings.
    // Both are taken outside the timed part.
    const UdpCounters before = ReadUdpCounters();
    const auto start = Clock::now();
    List list;
    {
        // The scope ends before the clock is read, so the time and the traffic include taking the
        // manager down again.
        const acquire::DeviceManager manager;
        for (const acquire::Device* camera : manager.devices()) {
            for (const char* name : {"Product", "DeviceIPAddress", "State"}) {
                // The text is thrown away; only the cost of reading it counts.
                acquire::Property(camera->entry().child(name)).readText();
            }
        }
        list.listed = manager.devices().size();
    }
    list.time = Clock::now() - start;
    const UdpCounters after = ReadUdpCounters();
    list.traffic = {after.sent - before.sent, after.dropped - before.dropped};
    return list;
}

struct Figures {
    double datagramsPerCamera = 0;
    double msPerCamera = 0;
    double seconds = 0;  ///< for the whole list
};

// Lists the same crowd several times and reports medians. `missing` and `dropped` are added to,
// not set, so the caller can total them over all crowds.
Figures MeasureLists(std::size_t cameras, double& missing, double& dropped) {
    std::vector<double> times;
    std::vector<double> sent;
    for (int round = 0; round < (IsSmokeRun() ? 1 : kLists); ++round) {
        const List list = ListCameras();
        times.push_back(list.time.count());
        sent.push_back(list.traffic.sent);
        // The minimum keeps the unsigned subtraction from wrapping: 26 listed out of 25 simulated
        // counts as 0 missing.
        missing += static_cast<double>(cameras - std::min(list.listed, cameras));
        dropped += list.traffic.dropped;
    }
    const auto count = static_cast<double>(cameras);
    // With 50 cameras and a median of 0.1 s, for example, this gives 2 ms per camera.
    const Figures figures{Percentile(sent, 0.5) / count, Percentile(times, 0.5) * 1000 / count, Percentile(times, 0.5)};
    Report(FormatString("List of %zu cameras: datagrams per camera", cameras), figures.datagramsPerCamera, {},
           FormatString("%.0f in the whole network", Percentile(sent, 0.5)));
    Report(FormatString("List of %zu cameras: ms per camera", cameras), figures.msPerCamera, {},
           FormatString("%.2f s for the list, median of %zu", Percentile(times, 0.5), times.size()));
    return figures;
}

/// The cameras join the network crowd by crowd, and each crowd is listed several times.
void GrowingNetwork() {
    const std::span<const std::size_t> crowds =
        IsSmokeRun() ? std::span<const std::size_t>(kSmokeCrowds) : std::span<const std::size_t>(kCrowds);
    // A deque does not move its elements when it grows at the end, so the simulated cameras stay
    // where they were built.
    std::deque<sim::Camera> cameras;
    std::vector<Figures> figures;
    double missing = 0;
    double dropped = 0;
    for (const std::size_t crowd : crowds) {
        // Adds just the difference: going from 25 to 50 starts 25 more, while the earlier ones
        // stay in the network.
        while (cameras.size() < crowd) {
            const auto address = kFirstAddress + static_cast<os::Ipv4>(cameras.size());
            cameras.emplace_back(sim::CameraConfig{.address = address, .width = 64, .height = 8});
        }
        figures.push_back(MeasureLists(crowd, missing, dropped));
    }
    const std::string against = FormatString("%zu cameras against %zu", crowds.back(), crowds.front());
    // Both sides are already per camera, so a cost that grows in step with the crowd gives 1.
    Report("Lists of " + against + ": datagrams per camera",
           figures.back().datagramsPerCamera / figures.front().datagramsPerCamera, AtMost(1.1));
    // This slope leaves out the fixed cost of a list: if 25 cameras took 0.5 s and 200 took 0.85
    // s, it would be 350 ms / 175 = 2 ms. In a smoke run the first crowd is also the last, and the
    // maximum avoids dividing by 0.
    const double addedMs = (figures.back().seconds - figures.front().seconds) * 1000 /
                           static_cast<double>(std::max<std::size_t>(crowds.back() - crowds.front(), 1));
    Report("Lists of " + against + ": time per camera", figures.back().msPerCamera / figures.front().msPerCamera,
           AtMost(1.5), FormatString("%.2f ms for each camera added", addedMs));
    // One sum with a ceiling of 0, so a single missing camera or dropped datagram in any round
    // misses the target.
    Report("In all these lists: cameras missing, and answers dropped for a full buffer", missing + dropped, AtMost(0),
           FormatString("%.0f missing, %.0f dropped", missing, dropped));
}

}  // namespace
}  // namespace kq::bench

int main(int argc, char** argv) {
    using namespace kq::bench;
    return RunCases(argc, argv, {{"growing-network", GrowingNetwork}});
}
