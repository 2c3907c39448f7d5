/*
 * Loads the driver library at run time and calls its exports directly, with arguments, threads and
 * callbacks of the tests' own choosing. The fixture gives the driver two lists in the component
 * tree: searches fill one with camera entries, and the other receives the library-wide features
 * once a test registers it. A typical test starts a simulated camera, searches until its entry is
 * listed, opens the entry into m_driver and closes it again. The concurrency tests hold one call
 * inside a callback while another thread makes a second call, and then compare both results with
 * the camera's state.
 */
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "host/DriverInterface.h"
#include "support/XmlTexts.h"
#include "system/devices/LibraryTest.h"

namespace kq::test {
namespace {

using testing::HasSubstr;

using namespace std::chrono_literals;

// Declares a member named like the export, typed by the header's declaration and filled by dlsym.
// The qualified ::name is needed because the member hides the global function of the same name.
// Unqualified calls in the tests therefore go to the loaded library. The initializer reads
// m_library, which has to be declared earlier in the class.
#define KQ_EXPORT(name) const decltype(&::name) name = reinterpret_cast<decltype(&::name)>(dlsym(m_library, #name))

/// Calls the exports itself, also in ways that the client classes never would.
class Exports : public LibraryTest {
protected:
    // Closes the enumerator while its code is still mapped, since the export pointers dangle after
    // dlclose. This also closes a camera that a test has left open.
    ~Exports() override {
        DriverEnumClose();
        dlclose(m_library);
    }

    // The position is an in-out argument: it goes in as the request for the first free place and
    // comes back as the handle under which the list is known.
    static ComponentHandle NewList(const char* name) {
        ListId list = 0;
        int32_t position = InsertPosition::FirstFree;
        phCreateList(&list, name, 0, ComponentFlag::ReadWrite, Caller::Owner);
        phInsertIntoList(kTopLevel, list, &position, Caller::Owner);
        return static_cast<ComponentHandle>(position);
    }
    static DriverParamValue HandleValue(ComponentHandle handle) {
        return {.kind = ValueType::Handle, .value = {.handle = handle}};
    }
    static size_t CountIn(ComponentHandle list) { return acquire::Component(list).children().size(); }
    // Needs at least one entry in the list, so the tests call it after a search has found a
    // camera.
    ComponentHandle FirstDevice() const { return acquire::Component(m_devices).children().at(0).handle(); }
    // Repeats the search, because a single one may run before the camera answers. It waits for a
    // count of exactly 1, so a test with two cameras needs its own loop.
    bool FindsTheCamera() const {
        return Eventually([this] { return DriverEnum(m_devices) == 1; });
    }
    /// As a client does before it selects a camera in an interface's features.
    void UpdateInterfaceDeviceList() const {
        // A failed ASSERT leaves only this helper and not the calling test, which then goes on.
        ComponentHandle update = kInvalidHandle;
        ASSERT_EQ(phFindComponent(&update, m_features, "DeviceUpdateList@i", 0, -1, Caller::Owner), errNone);
        EXPECT_EQ(acquire::Method(acquire::Component(update)).call(), errNone);
    }
    /// The answer, or the error.
    int InUse(ComponentHandle device) const {
        // One cell serves as both input and answer: the device's handle goes in, and the flag
        // replaces it. The flag may be read only after a successful call, as otherwise the cell
        // need not hold an integer.
        DriverParamValue value = HandleValue(device);
        const int result = DriverGetParam(0, DriverParam::DeviceInUse, &value, 1, &value, 1);
        return result != errNone ? result : value.value.i32;
    }

    const std::string m_path = BuildFolder() / "lib/libkqRedHERON.so";
    // Members are initialized in the order of their declaration, so the path has to come before
    // the library and the library before the exports. RTLD_NOW resolves the library's undefined
    // functions while it loads instead of at their first call.
    void* const m_library = dlopen(m_path.c_str(), RTLD_NOW);
    KQ_EXPORT(DriverSetParam);
    KQ_EXPORT(DriverEnum);
    KQ_EXPORT(DriverInit);
    KQ_EXPORT(DriverGetParam);
    KQ_EXPORT(DriverClose);
    KQ_EXPORT(DriverEnumClose);
    const ComponentHandle m_devices = NewList("Devices");
    // The driver learns of this list only through DriverParam::LibWideFeatures. Until a test sets
    // that, the list also serves as a valid handle that belongs to no device.
    const ComponentHandle m_features = NewList("Features");
    // Filled by DriverInit and needed by DriverClose. It keeps its value after the camera has been
    // closed, which lets tests show that a stale handle is refused.
    ComponentHandle m_driver = kInvalidHandle;
};

// Lists the names of the defined dynamic symbols, which nm sorts, so the expected text is in
// alphabetical order. A new export has to be added here at its sorted place, and a helper that
// becomes visible by accident fails the comparison.
TEST_F(Exports, AreAllThatTheLibraryShows) {
    const auto listing = Sandbox::Folder() / "symbols";
    ASSERT_EQ(std::system(("nm -Dj --defined-only '" + m_path + "' >'" + listing.string() + "'").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(listing),
              "DriverClose\nDriverEnum\nDriverEnumClose\nDriverGetParam\nDriverInit\nDriverSetParam\n");
}

TEST_F(Exports, CheckTheirParameters) {
    const DriverParamValue handle = HandleValue(m_features);
    const DriverParamValue number = IntCell(1);
    DriverParamValue answer;
    // The pointer is checked before the parameter's number: the same unknown number 7 gives a
    // different error once the cell is there.
    EXPECT_EQ(DriverSetParam(0, 7, nullptr, 1), errInputParameterInvalid);
    EXPECT_EQ(DriverSetParam(0, 7, &handle, 1), errUnknownParameterID);
    EXPECT_EQ(DriverSetParam(0, 2, &handle, 0), errInvalidParameter);
    EXPECT_EQ(DriverSetParam(0, 2, &number, 1), errInvalidParameter);
    EXPECT_EQ(DriverGetParam(0, 2, &handle, 1, &answer, 1), errUnknownParameterID);
    EXPECT_EQ(DriverGetParam(0, 0, nullptr, 0, nullptr, 1), errInvalidParameter);
    EXPECT_EQ(DriverGetParam(0, 1, nullptr, 0, &answer, 1), errInvalidParameter);
    EXPECT_EQ(DriverGetParam(0, 3, nullptr, 0, &answer, 1), errNone);
    EXPECT_EQ(answer.value.i32, 1);
    EXPECT_EQ(DriverGetParam(0, 4, &number, 1, &answer, 1), errInvalidParameter);
    // The cell still held 1 from the query before, so the 0 shows that a refused query writes its
    // answer too.
    EXPECT_EQ(answer.value.i32, 0);
    EXPECT_EQ(InUse(m_features), errDeviceNotFound);
    EXPECT_EQ(DriverInit(m_features, &m_driver), errDeviceNotFound);
    EXPECT_EQ(DriverClose(m_features), errInvalidObjectHandle);

    // The same wrong handles are tried again with a camera listed, so that the refusals do not
    // rest on an empty device list alone.
    const sim::Camera camera;
    ASSERT_TRUE(FindsTheCamera());
    EXPECT_EQ(InUse(m_features), errDeviceNotFound);
    EXPECT_EQ(DriverInit(m_features, &m_driver), errDeviceNotFound);
    EXPECT_EQ(DriverInit(FirstDevice(), nullptr), errInputParameterInvalid);
    // DriverClose takes the handle that DriverInit returned, not that of the device's entry.
    EXPECT_EQ(DriverClose(FirstDevice()), errInvalidObjectHandle);
}

TEST_F(Exports, RepeatedUseLeavesNoListThreadOrDescriptorBehind) {
    const sim::Camera camera;
    const DriverParamValue features = HandleValue(m_features);
    ASSERT_EQ(DriverSetParam(0, DriverParam::LibWideFeatures, &features, 1), errNone);
    // Counts the top-level components, the threads and the open descriptors of this process.
    // Reading the descriptor folder opens a descriptor itself, but it does so in each count and so
    // cancels out in the comparison.
    const auto held = [] {
        const auto count = [](const char* folder) {
            return std::distance(std::filesystem::directory_iterator(folder), {});
        };
        return std::tuple(CountIn(kTopLevel), count("/proc/self/task"), count("/proc/self/fd"));
    };
    // Taken after the camera has started and before the first search. The camera's own threads and
    // sockets are thus part of the baseline, while whatever the enumerator creates is not.
    const auto before = held();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(FindsTheCamera());
        for (int opening = 0; opening < 2; ++opening) {
            ASSERT_EQ(DriverInit(FirstDevice(), &m_driver), errNone) << TakeLog();
            // A search while the camera is open must still list it and must not disturb the close
            // that follows.
            EXPECT_TRUE(FindsTheCamera());
            ASSERT_EQ(DriverClose(m_driver), errNone);
        }
        ASSERT_EQ(DriverEnumClose(), errNone);
        EXPECT_EQ(CountIn(m_devices) + CountIn(m_features), 0U);
        // Compared repeatedly, since the counts may settle only shortly after the close has
        // returned.
        EXPECT_TRUE(Eventually([&] { return held() == before; })) << testing::PrintToString(held());
    }
    EXPECT_THAT(TakeLog(), testing::Not(HasSubstr(R"(df=" 3")"))) << "an error was logged";
}

TEST_F(Exports, AnOpenCameraIsInUseAndIsClosedWithTheEnumerator) {
    const sim::Camera camera;
    ASSERT_TRUE(FindsTheCamera());  // without a list for the library-wide features
    const acquire::Component entry(FirstDevice());
    EXPECT_EQ(acquire::Property(entry.child("DeviceIPAddress")).readText(), os::FormatIpv4(camera.Address()));
    EXPECT_EQ(InUse(FirstDevice()), 0);
    ASSERT_EQ(DriverInit(FirstDevice(), &m_driver), errNone) << TakeLog();
    EXPECT_EQ(InUse(FirstDevice()), 1);
    // A second open from the same process is refused as busy. A camera held by somebody else gives
    // errAccessDenied instead.
    EXPECT_EQ(DriverInit(FirstDevice(), &m_driver), errDeviceBusy);
    EXPECT_TRUE(camera.IsControlled());
    EXPECT_FALSE(entry.child("DesiredAccess").isWritable());

    // The enumerator's close also closes the open camera. The camera loses its controller, and the
    // driver handle is no longer valid.
    EXPECT_EQ(DriverEnumClose(), errNone);
    EXPECT_FALSE(camera.IsControlled());
    EXPECT_EQ(DriverClose(m_driver), errInvalidObjectHandle);
}

TEST_F(Exports, TheEnumeratorIsClosedOnceTheOpenUnderWayHasEnded) {
    using namespace std::chrono_literals;
    sim::Camera camera;
    ASSERT_TRUE(FindsTheCamera());
    camera.SetFaults({.writeDuration = 20ms});  // an open that takes a while, outside the exports' lock
    // Read before the other thread starts, because the enumerator's close empties the list from
    // which FirstDevice() takes it.
    const ComponentHandle device = FirstDevice();
    // Starts with a value other than errNone, so that a result that was never stored cannot pass
    // for success.
    std::atomic<int> opened = 1;
    std::thread opener([&] { opened = DriverInit(device, &m_driver); });
    // The device counts as in use as soon as its open has begun, and so this tells that the opener
    // has got as far as the driver.
    EXPECT_TRUE(Eventually([&] { return InUse(device) == 1; }));
    EXPECT_EQ(DriverEnumClose(), errNone);
    opener.join();
    // The open still succeeds, and only then does the enumerator's close take the camera away
    // again. That is why the result is errNone although the handle is invalid afterwards.
    EXPECT_EQ(opened, errNone) << TakeLog();
    EXPECT_FALSE(camera.IsControlled());
    EXPECT_EQ(DriverClose(m_driver), errInvalidObjectHandle);
}

/// The host searches from a callback of an open or a close, and closes the enumerator meanwhile on another thread:
/// the search answers at once that there is no camera, and the open or close, and then the enumerator's close, end.
TEST_F(Exports, TheEnumeratorClosesWhileACallbackOfAnOpenOrACloseSearches) {
    for (const bool duringClose : {false, true}) {
        SCOPED_TRACE(duringClose ? "close" : "open");
        const sim::Camera camera;
        ASSERT_TRUE(FindsTheCamera());
        const ComponentHandle device = FirstDevice();
        // For the close, the camera is opened before the callback is attached, so that the open's
        // own writes of GrantedAccess do not set it off.
        if (duringClose) {
            ASSERT_EQ(DriverInit(device, &m_driver), errNone) << TakeLog();
        }
        std::atomic<bool> armed = true;
        std::atomic<bool> searching = false;
        const WriteCallback callback(acquire::Component(device).child("GrantedAccess").handle(), [&](auto&) {
            // The exchange lets only the first write through. Later writes of GrantedAccess in the
            // same round return at once.
            if (armed.exchange(false)) {
                searching = true;
                // While the camera is listed a search returns 1, so this loop ends only because
                // the close makes searches return 0. The flag set before it tells the test's
                // thread that the callback is inside.
                while (DriverEnum(m_devices) != 0) {  // until the close is under way
                }
            }
        });
        std::future<int32_t> call = std::async(std::launch::async, [&] {
            return Bounded(duringClose ? "DriverClose" : "DriverInit",
                           [&] { return duringClose ? DriverClose(m_driver) : DriverInit(device, &m_driver); });
        });
        ASSERT_TRUE(Eventually([&] { return searching.load(); }));
        EXPECT_EQ(Bounded("DriverEnumClose", [&] { return DriverEnumClose(); }), errNone);
        EXPECT_EQ(call.get(), errNone) << TakeLog();
        EXPECT_FALSE(camera.IsControlled());
        EXPECT_EQ(DriverClose(m_driver), errInvalidObjectHandle);
    }
}

/// A host's callback searches while a client's write of an interface's feature is under way, and so while the
/// interface's features are busy: the search refreshes the interface without waiting for them, and both end.
TEST_F(Exports, ASearchFromACallbackOfAnInterfaceFeatureEnds) {
    const sim::Camera camera;
    const DriverParamValue features = HandleValue(m_features);
    ASSERT_EQ(DriverSetParam(0, DriverParam::LibWideFeatures, &features, 1), errNone);
    ASSERT_TRUE(FindsTheCamera());
    ComponentHandle selector = kInvalidHandle;
    ASSERT_EQ(phFindComponent(&selector, m_features, "DeviceSelector", 0, -1, Caller::Owner), errNone);
    ASSERT_NE(selector, kInvalidHandle);
    UpdateInterfaceDeviceList();  // and so the selector's write of the same value is a change, which goes to the node
    std::atomic<bool> armed = false;
    // Starts at -1 to tell a callback that never searched from a search that found 0 cameras.
    std::atomic<int32_t> found = -1;
    const ReadCallback callback(selector, [&] {
        if (armed.exchange(false)) {
            found = DriverEnum(m_devices);
        }
    });
    // Armed only now, so that reads during the preparation do not start the search.
    armed = true;
    Bounded("a write of the interface's DeviceSelector", [&] {
        acquire::Property(acquire::Component(selector)).writeText("0");
        return 0;
    });
    EXPECT_FALSE(armed);
    EXPECT_EQ(found, 1) << TakeLog();
}

/// A client's call holds the features of an interface or of the system while a host's callback of it runs, and that
/// callback waits for another thread's search before it searches itself: the other search goes on without those
/// features, ends, and tells the camera as it is; the callback's own search finds it too.
TEST_F(Exports, ASearchEndsWhileACallbackOfAFeatureWaitsForIt) {
    struct Case {
        const char* feature;
        bool byWrite;  ///< a write reads the value under the features; a read writes it under them
        // The interfaces are taken away for one search and then allowed again, so that the search
        // started from the callback has something to renew.
        bool interfacesChange;
    };
    const sim::Camera camera;
    const DriverParamValue features = HandleValue(m_features);
    ASSERT_EQ(DriverSetParam(0, DriverParam::LibWideFeatures, &features, 1), errNone);
    ASSERT_TRUE(FindsTheCamera());
    for (const Case& test : {Case{.feature = "DeviceSelector", .byWrite = true, .interfacesChange = false},
                             Case{.feature = "TLVendorName", .byWrite = false, .interfacesChange = true}}) {
        SCOPED_TRACE(test.feature);
        if (test.interfacesChange) {  // the next search then renews them through the system's features
            // The search takes its interfaces from this variable: with "none" it finds 0 cameras,
            // and with the loopback interface it finds the camera again.
            setenv("KQ_NETWORK_INTERFACES", "none", 1);
            EXPECT_EQ(DriverEnum(m_devices), 0);
            setenv("KQ_NETWORK_INTERFACES", "lo", 1);
        }
        ComponentHandle feature = kInvalidHandle;
        ASSERT_EQ(phFindComponent(&feature, m_features, test.feature, 0, -1, Caller::Owner), errNone);
        ASSERT_NE(feature, kInvalidHandle);
        if (test.byWrite) {
            UpdateInterfaceDeviceList();
        }
        std::atomic<bool> armed = false;
        // Declared outside the callback because the destructor of a future from std::async waits
        // for its task. A local one would hold the callback until the search had ended, whatever
        // the time limit below says.
        std::future<int32_t> other;
        bool otherEnded = false;
        int32_t own = -1;
        const auto action = [&] {
            if (!armed.exchange(false)) {
                return;
            }
            other = std::async(std::launch::async, [&] { return DriverEnum(m_devices); });
            // The wait is limited because a search that needed the features could end only after
            // this callback had returned. In that case otherEnded stays false, the callback's own
            // search is skipped, and own stays -1.
            otherEnded = Eventually([&] { return other.wait_for(0s) == std::future_status::ready; }, 10s);
            if (otherEnded) {
                own = DriverEnum(m_devices);
            }
        };
        // Only one of the two is attached in each round. Both are declared out here so that the
        // attached one lives until the client's call has ended.
        std::optional<ReadCallback> reader;
        std::optional<WriteCallback> writer;
        if (test.byWrite) {
            reader.emplace(feature, action);
        } else {
            writer.emplace(feature, [&](const ParameterCell&) { action(); });
        }
        armed = true;
        Bounded("a client's call of the feature", [&] {
            acquire::Property property{acquire::Component(feature)};
            // Both branches need one type, so the write is followed by an empty string through the
            // comma operator.
            return test.byWrite ? (property.writeText("0"), std::string()) : property.readText();
        });
        EXPECT_FALSE(armed);
        ASSERT_TRUE(other.valid());
        EXPECT_TRUE(otherEnded) << "the other thread's search waited for the features";
        EXPECT_EQ(Bounded("the other thread's search", [&] { return other.get(); }), 1);
        EXPECT_EQ(own, otherEnded ? 1 : -1);
        EXPECT_EQ(acquire::Property(acquire::Component(FirstDevice()).child("DeviceIPAddress")).readText(),
                  os::FormatIpv4(camera.Address()))
            << TakeLog();
    }
}

/// A host's callback of what a search or an in-use query tells of one camera opens another, and a callback of that
/// open waits for another thread's search: the first call holds none of the exports meanwhile, and so the other ends.
TEST_F(Exports, AnOpenFromACallbackOfAnotherCamerasWriteHoldsUpNoOtherThreadsSearch) {
    struct Case {
        const char* told;  ///< the entry of the first camera, and the value at which the callback opens the other
        int value;
        bool bySearch;  ///< a search tells that the camera is back; else an in-use query's probe opens it
    };
    // The callbacks receive the entries' values as integers, whereas readText() gives names such
    // as "Absent".
    constexpr int kPresent = 1;
    constexpr int kControl = 3;
    sim::Camera first;
    const sim::Camera second;
    ASSERT_TRUE(Eventually([this] { return DriverEnum(m_devices) == 2; }));
    // Finds the entry by the serial number at the end of its name, since the order of the list is
    // not fixed. The result is dereferenced unchecked, so both cameras must be listed first, as
    // the wait above ensures.
    const auto entryOf = [&](const sim::Camera& camera) {
        const auto entries = acquire::Component(m_devices).children();
        return *std::ranges::find_if(entries, [&](const auto& each) { return each.name().ends_with(camera.Serial()); });
    };
    const acquire::Component toldEntry = entryOf(first);
    const acquire::Component openedEntry = entryOf(second);
    for (const Case& test : {Case{.told = "State", .value = kPresent, .bySearch = true},
                             Case{.told = "GrantedAccess", .value = kControl, .bySearch = false}}) {
        SCOPED_TRACE(test.told);
        // Silences the first camera until a search returns 1 and its entry reads "Absent". The
        // entry itself stays in the list, so its State can carry a callback that sees the camera
        // return.
        if (test.bySearch) {
            first.SetFaults({.silent = true});
            ASSERT_TRUE(Eventually([&] {
                return DriverEnum(m_devices) == 1 && acquire::Property(toldEntry.child("State")).readText() == "Absent";
            }));
        }
        // openBegun limits the round to one open. armed is set just before that open, so that
        // earlier writes of the second camera's GrantedAccess start no search.
        std::atomic<bool> openBegun = false;
        std::atomic<bool> armed = false;
        std::atomic<int32_t> openResult = 1;
        std::future<int32_t> other;
        std::atomic<bool> otherEnded = false;
        const WriteCallback access(openedEntry.child("GrantedAccess").handle(), [&](auto&) {
            if (armed.exchange(false)) {
                other = std::async(std::launch::async, [&] { return DriverEnum(m_devices); });
                otherEnded = Eventually([&] { return other.wait_for(0s) == std::future_status::ready; }, 10s);
            }
        });
        // The calls nest: the first call writes the told entry, this callback opens the other
        // camera, that open writes GrantedAccess, and the callback there waits for the other
        // thread's search.
        const WriteCallback told(toldEntry.child(test.told).handle(), [&](const ParameterCell& value) {
            if (value.value.i32 == test.value && !openBegun.exchange(true)) {
                armed = true;
                openResult = DriverInit(openedEntry.handle(), &m_driver);
            }
        });
        if (test.bySearch) {
            first.SetFaults({});
            // The camera's return may take several searches. The search that reports it runs the
            // whole nested open before it returns.
            ASSERT_TRUE(Bounded("DriverEnum", [&] {
                return Eventually([&] {
                    DriverEnum(m_devices);
                    return openBegun.load();
                });
            }));
        } else {
            // The probe obtains control of the first camera for a moment, which sets off the
            // callback. The camera is free apart from that, so the answer is 0.
            EXPECT_EQ(Bounded("DriverGetParam", [&] { return InUse(toldEntry.handle()); }), 0);
        }
        EXPECT_EQ(openResult, errNone) << TakeLog();
        ASSERT_TRUE(other.valid());
        EXPECT_TRUE(otherEnded) << "the other thread's search waited for the open";
        EXPECT_EQ(Bounded("the other thread's search", [&] { return other.get(); }), 2);
        // Closed in each round, because the next one opens the same camera again.
        EXPECT_EQ(DriverClose(m_driver), errNone);
    }
}

TEST_F(Exports, ACameraThatSomebodyElseControlsIsInUseAndDoesNotOpen) {
    sim::Camera camera;
    Occupy(camera, gev::PrivilegeBit::Control);
    ASSERT_TRUE(FindsTheCamera());
    EXPECT_EQ(InUse(FirstDevice()), 1);
    EXPECT_EQ(DriverInit(FirstDevice(), &m_driver), errAccessDenied);
    EXPECT_THAT(TakeLog(), HasSubstr("Failed to obtain the desired access(Control)"));
    const acquire::Component entry(FirstDevice());
    EXPECT_EQ(acquire::Property(entry.child("GrantedAccess")).readText(), "None");
    // Reading is possible beside another controller, so the open that was refused for control
    // succeeds with this access. The entry can be written because the refused open has left the
    // camera closed.
    acquire::Property(entry.child("DesiredAccess")).writeText("Read");
    EXPECT_EQ(DriverInit(FirstDevice(), &m_driver), errNone) << TakeLog();
}

TEST_F(Exports, OpenAndCloseWaitForNoMoreThanTheEnumerationUnderWay) {
    constexpr int kOpenings = 30;
    const sim::Camera camera;
    ASSERT_TRUE(FindsTheCamera());
    // Beginnings and ends of passes and calls, numbered in their order.
    std::atomic<int> events = 0;
    std::mutex passesLock;
    std::vector<std::pair<int, int>> passes;
    std::atomic<bool> done = false;
    // Each pass takes one number before its search and one after it. The counter is atomic, so no
    // two events share a number and the numbers give their order.
    std::thread enumerator([&] {
        while (!done) {
            const int begun = events++;
            DriverEnum(m_devices);
            const std::lock_guard lock(passesLock);
            passes.emplace_back(begun, events++);
        }
    });
    std::vector<std::pair<int, int>> calls;
    for (int opening = 0; opening < kOpenings; ++opening) {
        const int beforeOpen = events++;
        ASSERT_EQ(DriverInit(FirstDevice(), &m_driver), errNone) << TakeLog();
        const int beforeClose = events++;
        ASSERT_EQ(DriverClose(m_driver), errNone);
        // The number before the close ends the open's span and begins the close's span.
        calls.insert(calls.end(), {{beforeOpen, beforeClose}, {beforeClose, events++}});
    }
    done = true;
    // Once the thread has been joined, passes no longer changes and can be read without the lock.
    enumerator.join();
    // Besides the pass under way, one may have asked for the lock between the call's beginning and its own request.
    std::vector<long> passesWithin;
    // Counts the passes that lie wholly within a call. For a call from 10 to 14, the pass from 8
    // to 11 was already under way and does not count, while the one from 12 to 13 does. A second
    // such pass would mean that the call was overtaken again.
    for (const auto& [begun, ended] : calls) {
        passesWithin.push_back(
            std::ranges::count_if(passes, [&](const auto& pass) { return pass.first > begun && pass.second < ended; }));
    }
    EXPECT_THAT(passesWithin, testing::Each(testing::Le(1)));
}

TEST_F(Exports, AMissingProducerFindsNothingUntilTheEnumeratorIsClosed) {
    const sim::Camera camera;
    Configure("<Property name='CustomCTIFileName' type='string'>missing.cti</Property>");
    EXPECT_EQ(DriverEnum(m_devices), 0);
    EXPECT_THAT(TakeLog(), HasSubstr("Exception handled: Dynamic Library missing.cti not found on the system/-2125."));
    // The corrected configuration alone changes nothing: the enumerator keeps its failed start,
    // and the next search reports that no producer is attached. Only closing it makes the
    // following search read the file again.
    Configure("");
    EXPECT_EQ(DriverEnum(m_devices), 0);
    EXPECT_THAT(TakeLog(), HasSubstr("No valid GenTL producer attached."));
    DriverEnumClose();
    EXPECT_TRUE(FindsTheCamera());
}

TEST_F(Exports, ConfigurationIsReadWithAllTheTextOfItsValues) {
    // Each pair holds a piece of markup and the text it stands for. The file name in the log shows
    // whether the whole text was read, for it must contain that text between "missing" and ".cti".
    for (const auto& [markup, text] : kSplitTexts) {
        SCOPED_TRACE(markup);
        Configure(std::string("<Property name='CustomCTIFileName' type='string'>missing") + markup + ".cti</Property>");
        EXPECT_EQ(DriverEnum(m_devices), 0);
        // Without this, the next round's search would not read the new configuration.
        DriverEnumClose();
        EXPECT_THAT(TakeLog(), HasSubstr("Dynamic Library missing" + std::string(text) + ".cti not found"));
    }
}

}  // namespace
}  // namespace kq::test
