/*
 * Drives one simulated camera through the driver's client interface while threads capture, change
 * settings, reopen the device and disturb the camera. The constructor serves random frames and
 * records the forms in which they may arrive; Open finds the device, and RunRound, which needs it
 * open, runs the threads and then demands fresh good frames. Clients share m_use for ordinary
 * calls and hold it alone to reset or reopen, since both void the requests that m_slots mirrors.
 * TakeResult queues requests, waits for one, checks its pixels against m_rightImages and unlocks
 * it for another turn.
 */
#include "soak/Station.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "props/DriverErrors.h"
#include "support/Sandbox.h"

namespace kq::soak {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kFrameCount = 37;  // prime, so that a buffer hardly ever gets the frame again that it still holds
constexpr auto kPatience = 60s;

/// One frame in each mirror mode, as Mono8 and as Mono16.
void AddAppearances(const sim::Bytes& frame, std::unordered_set<std::string>& images) {
    // Bit 0 of mirror flips the rows and bit 1 the columns: with 3, the first pixel comes from row
    // 95, column 127, which is byte 12287.
    for (int mirror = 0; mirror < 4; ++mirror) {
        std::string narrow;
        std::string wide;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int row = (mirror & 1) != 0 ? kHeight - 1 - y : y;
                const int column = (mirror & 2) != 0 ? kWidth - 1 - x : x;
                narrow += static_cast<char>(frame[row * kWidth + column]);
                // Mono16 carries the 8-bit grey in its high byte, low byte first: 0xAB becomes 00
                // AB, or 0xAB00.
                wide += {'\0', narrow.back()};
            }
        }
        images.insert({narrow, wide});
    }
}

}  // namespace

void Fail(const std::string& why) {
    // abort() need not flush stdio, so without this the last lines printed could be lost when
    // stdout is a pipe.
    std::fflush(stdout);
    std::fprintf(stderr, "FAILED: %s\nThe driver's log is below %s\n", why.c_str(), test::Sandbox::Folder().c_str());
    std::abort();
}

Station::Station(const std::string& model, std::string layout, unsigned reopenOdds, unsigned seed)
    : m_camera({.model = model,
                .identity = {.serial = "SOAK" + model},
                .width = kWidth,
                .height = kHeight,
                .format = "Mono8",
                .fps = 300,
                .heartbeatTimeoutMs = 600,
                .largestPacket = 1500,
                .restartsBlockIds = seed % 2 == 0}),
      m_layout(std::move(layout)),
      m_reopenOdds(reopenOdds),
      m_seeds(seed) {
    std::vector<sim::Bytes> frames(kFrameCount, sim::Bytes(kWidth * kHeight));
    for (sim::Bytes& frame : frames) {
        std::ranges::generate(frame, [this] { return static_cast<uint8_t>(m_seeds() >> 8); });
        AddAppearances(frame, m_rightImages);
    }
    m_camera.Serve(frames);
}

void Station::Open(Host& host) {
    m_host = &host;
    // The pointer found here is used again after later enumerations, so it has to stay valid
    // across them.
    if (!test::Eventually([&] { return Enumerate(), (m_device = host.manager.find(m_camera.Serial())) != nullptr; })) {
        Fail(m_camera.Serial() + " was not found");
    }
    acquire::Property(m_device->entry().child("InterfaceLayout")).writeText(m_layout);
    OpenDevice();
}

void Station::Enumerate() {
    const std::lock_guard lock(m_host->lock);
    m_host->manager.update();
}

/// The camera may be away, or still think that the last connection controls it.
void Station::OpenDevice() {
    // driverData() throws while the camera cannot be opened. Enumerating after a failure lets the
    // next try see a camera that has come back.
    const auto opens = [this] {
        try {
            m_root = m_device->driverData();
            return true;
        } catch (const acquire::Exception&) {
            Enumerate();
            return false;
        }
    };
    if (!test::Eventually(opens, kPatience)) {
        Fail(m_camera.Serial() + " does not open");
    }
    Setting("ImageRequestTimeout_ms").writeText("400");
    if (m_layout == "DeviceSpecific") {  // else the transfer format would follow the destination's
        acquire::Property(Setting("Camera").child("PixelFormat")).writeText("Mono8");
    }
    // Forgets what was queued before a reopening. m_slotsLock is not taken, because the caller
    // holds Alone() or no client thread runs yet.
    m_slots.assign(m_root.child("ImagingSubsystem/Requests").children().size(), {});
    ++m_opens;
}

// Keeps the turnstile while it waits for m_use, so new Together() callers queue behind it and
// cannot starve it. The turnstile opens on return, with m_use held.
std::unique_lock<std::shared_mutex> Station::Alone() {
    const std::lock_guard turn(m_turnstile);
    return std::unique_lock(m_use);
}

// A thread that holds m_use must not call this again: with an Alone() waiting inside the
// turnstile, the two would block each other.
std::shared_lock<std::shared_mutex> Station::Together() {
    const std::lock_guard turn(m_turnstile);
    return std::shared_lock(m_use);
}

acquire::Property Station::Setting(const std::string& name) const {
    return acquire::Property(
        acquire::DeviceComponentLocator(m_root.child("ImagingSubsystem/Setting/Base")).findComponent(name));
}

int Station::Call(const std::string& method, const std::vector<acquire::Method::Argument>& arguments) const {
    return static_cast<int>(acquire::Method(m_root.child("Methods/" + method)).call(arguments));
}

void Station::QueueAll() {
    // Held over the whole loop, because the other capture thread may get a number back before it
    // is marked here. That thread then waits for this lock in TakeResult and finds the slot
    // queued.
    const std::lock_guard lock(m_slotsLock);
    for (int number = 0; (number = Call("ImageRequestSingle@ii", {0})) != errNoFreeRequest;) {
        if (number < 0 || m_slots.at(number).queued) {
            Fail("requesting an image answered " + std::to_string(number));
        }
        m_slots[number] = {true, Clock::now()};
    }
    if (std::ranges::any_of(m_slots,
                            [](const Slot& slot) { return slot.queued && Clock::now() - slot.since > kPatience; })) {
        Fail("a request of " + m_camera.Serial() + " never came back");
    }
}

void Station::TakeResult() {
    // Held until the unlock, so that no reset or reopening takes the image away while CheckImage
    // reads it.
    const auto use = Together();
    QueueAll();
    const int number = Call("ImageRequestWaitFor@iii", {20, 0});
    if (number == errWaitTimedOut) {
        return;
    }
    // The mark is cleared before the unlock. After the unlock the other thread may be given this
    // number again, and QueueAll would fail on a slot still marked.
    if (const std::lock_guard lock(m_slotsLock); number < 0 || !std::exchange(m_slots.at(number).queued, false)) {
        Fail("waiting answered " + std::to_string(number) + ", which is no queued request");
    }
    CheckImage(m_root.child("ImagingSubsystem/Requests/Entry " + std::to_string(number)));
    if (Call("ImageRequestUnlock@ii", {number}) != errNone) {
        Fail("a request could not be unlocked");
    }
}

void Station::CheckImage(const acquire::Component& request) {
    if (acquire::PropertyI(request.child("Result")).read() != 0) {
        ++m_failed;
        std::this_thread::sleep_for(2ms);  // as a client should: requests fail at once while the camera is away
        return;
    }
    // The whole pitch is compared, so padding would count as wrong: 128 * 96 = 12288 bytes for
    // Mono8, twice that for Mono16.
    const std::string image(static_cast<const char*>(acquire::PropertyPtr(request.child("Image/Data")).read()),
                            acquire::PropertyI(request.child("Image/LinePitch")).read() * size_t{kHeight});
    if (!m_rightImages.contains(image)) {
        Fail("frame " + acquire::Property(request.child("Info/FrameNr")).readText() + " of " + m_camera.Serial() +
             " is \"OK\" and has wrong pixels");
    }
    ++m_good;
}

void Station::Reset() {
    const auto alone = Alone();
    Call("ImageRequestReset@iii", {0, 0});
    for (const acquire::Component& request : m_root.child("ImagingSubsystem/Requests").children()) {
        if (acquire::Property(request.child("State")).readText() != "Idle") {
            Fail(request.name() + " is not idle after a reset");
        }
    }
    std::ranges::fill(m_slots, Slot{});
    ++m_resets;
}

void Station::ChangeSetting(Random& random) {
    std::this_thread::sleep_for(milliseconds(random() % 60));
    const auto action = random() % 100;
    // Comes first, so a reopening replaces the action drawn. Otherwise 0 to 5 reset, 6 to 10 save,
    // 11 to 15 load, 16 to 59 set the mirror mode and 60 to 99 the format.
    if (random() % m_reopenOdds == 0) {
        const auto alone = Alone();
        m_device->close();
        return OpenDevice();
    }
    if (action < 6) {
        return Reset();
    }
    const auto use = Together();
    const std::string file = test::Sandbox::Folder() / m_camera.Serial();
    ++m_changes;
    if (action < 16) {  // either may fail while the camera is away
        Call(action < 11 ? "SaveSettings@isii" : "LoadSettings@isii", {file, 0, 0});
    } else if (action < 60) {
        // The values written here and below must be among those that AddAppearances covers, or
        // right images would count as wrong.
        acquire::PropertyI(Setting("MirrorModeGlobal")).write(static_cast<int>(random() % 4));
    } else {
        acquire::Property(Setting("ImageDestination").child("PixelFormat"))
            .writeText(random() % 2 == 0 ? "Mono8" : "Mono16");
    }
}

void Station::InjectFault(Random& random) {
    const sim::Faults faults[] = {{.loss = 0.01},
                                  {.loss = 0.3},
                                  {.reordering = 0.2, .duplication = 0.05},
                                  {.loss = 0.05, .reordering = 0.05},
                                  {.silent = true}};
    const milliseconds duration(random() % 1200);
    // The range is one more than the table holds: 0 to 4 pick a fault, 5 the power cycle.
    if (const auto choice = random() % (std::size(faults) + 1); choice < std::size(faults)) {
        m_camera.SetFaults(faults[choice]);
    } else {
        m_camera.PowerCycle(duration);
    }
    ++m_faults;
    std::this_thread::sleep_for(duration);
    // Cleared before the step ends, so that once RunRound has joined this thread the camera can
    // deliver what AwaitGoodFrames demands.
    m_camera.SetFaults({});
    std::this_thread::sleep_for(milliseconds(random() % 1500));
}

/// A camera that an enumeration has missed stays absent until the next one.
void Station::AwaitGoodFrames() {
    constexpr long kWanted = 50;
    const long goal = m_good + kWanted;
    const auto start = Clock::now();
    while (!test::Eventually([&] { return m_good >= goal; }, 5s)) {
        if (Clock::now() - start > kPatience) {
            Fail(m_camera.Serial() + " does not deliver again");
        }
        Enumerate();
    }
}

void Station::RunRound(Clock::time_point end) {
    const auto until = [this, end](void (Station::*step)(Random&)) {
        // Seeded on the calling thread, so the new threads do not share m_seeds and each has a
        // generator of its own.
        return std::jthread([this, end, step, random = Random(m_seeds())]() mutable {
            while (Clock::now() < end) {
                (this->*step)(random);
            }
        });
    };
    const auto capture = [this](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            TakeResult();
        }
    };
    {
        const std::jthread capturing[] = {std::jthread(capture), std::jthread(capture)};
        {
            // The end of this block joins the abusers while capture goes on, which AwaitGoodFrames
            // needs. The end of the outer block then stops and joins the capture threads.
            const std::jthread abusing[] = {until(&Station::InjectFault), until(&Station::ChangeSetting),
                                            until(&Station::ChangeSetting)};
        }
        AwaitGoodFrames();
    }
    // Leaves no request queued, so that Run measures comparable states after each round.
    Reset();
    m_camera.TakeWrites();  // its log lies on the heap that is watched
}

std::string Station::Summary() const {
    const auto count = [](long number, const char* what) { return ", " + std::to_string(number) + " " + what; };
    return m_camera.Serial() + " (" + m_layout + ")" + count(m_good, "good frames") + count(m_failed, "failed") +
           count(m_faults, "faults") + count(m_changes, "changes") + count(m_resets, "resets") +
           count(m_opens, "opens");
}

}  // namespace kq::soak
