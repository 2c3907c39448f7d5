// A write that the camera refuses fails for the program that made it, through every way a program writes.

#include <array>
#include <atomic>
#include <thread>

#include "gentl/GenTL.h"
#include "kqcamsim/engine/Device.h"
#include "props/PropHandling.h"
#include "support/Shell.h"
#include "system/SystemTest.h"

namespace kq::test {
namespace {

using GenICam::Client::GC_ERR_ACCESS_DENIED;
using GenICam::Client::GC_ERR_INVALID_PARAMETER;
using testing::AllOf;
using testing::HasSubstr;

// Decides how a row is written and what can be compared. A Command has no value to read back, and
// only a Number can be compared with the camera's register.
enum class Kind { Number, Text, Command };

struct Refusal {
    const char* path;     ///< below "GenICam"
    const char* feature;  ///< as the camera names it
    const char* value;    ///< what is written; none for a command
    Kind kind;
    gev::Status status;  ///< an error status on the register, or a value that the camera does not take
    int code;            ///< what the writer learns
};

// Property rows expect the GenTL code that belongs to the status, while command rows expect the
// driver's own error code. AcquisitionMode is written by its entry's name but counts as a Number,
// because the camera holds a number for it.
constexpr Refusal kRefusals[] = {
    {"ImageFormatControl/Width", "Width", "16", Kind::Number, gev::Status::AccessDenied, GC_ERR_ACCESS_DENIED},
    {"AcquisitionControl/ExposureTime", "ExposureTime", "500", Kind::Number, gev::Status::InvalidParameter,
     GC_ERR_INVALID_PARAMETER},
    {"AcquisitionControl/AcquisitionMode", "AcquisitionMode", "SingleFrame", Kind::Number, gev::Status::AccessDenied,
     GC_ERR_ACCESS_DENIED},
    {"DeviceControl/DeviceUserID", "DeviceUserID", "Bench", Kind::Text, gev::Status::InvalidParameter,
     GC_ERR_INVALID_PARAMETER},
    {"Extra/Fire@i", "Fire", "", Kind::Command, gev::Status::AccessDenied, errAccessDenied},
    {"Extra/Fire@i", "Fire", "", Kind::Command, gev::Status::InvalidParameter, errInvalidParameter},
};

/// A command, and a number that the camera may lock by itself at any time.
constexpr const char* kFire =
    R"(<Category Name="Extra"><Command Name="Fire" sim:reg="WO"><CommandValue>1</CommandValue></Command>)"
    R"(<Integer Name="Brake" sim:reg="RW"><pIsLocked>BrakeLocked</pIsLocked></Integer></Category>)"
    R"(<Integer Name="BrakeLocked" sim:reg="RW" sim:volatile="yes"/>)";

class RefusedWrites : public SystemTest {
protected:
    /// The camera's own view, where it is a number.
    double OnCamera(const Refusal& row) const { return row.kind == Kind::Number ? m_camera.GetFloat(row.feature) : 0; }

    // Brake is locked through BrakeLocked, a volatile feature that tests set on the camera
    // directly, so the client is not told of the change.
    sim::Camera& m_camera = AddCamera({.width = 64, .height = 8, .extraFeatures = kFire});
};

/// Through the property library's C functions, as any host may call them.
int WriteThroughFunctions(const Client& client, const Refusal& row) {
    const ComponentHandle component = client[std::string("GenICam/") + row.path].handle();
    if (row.kind == Kind::Command) {
        CellValue result{};
        // The call itself succeeds even when the camera refuses: errNone says that the method was
        // run, and the refusal is in the method's result.
        EXPECT_EQ(phCallMethod(component, nullptr, 0, &result, Caller::Client), errNone);
        return static_cast<int>(result.i64);
    }
    // Numbers are handed over as text too, so one buffer of a single string serves every property
    // row.
    CellValue slot{.text = row.value};
    const ValueBuffer buffer{ValueType::String, 1, &slot};
    return phWriteValues(component, &buffer, 0, WriteMode::Plain, nullptr, 0, Caller::Client);
}

/// What a write through the client classes answers.
int Answer(const acquire::Property& property, const std::string& value) {
    // Turns the exception of a failed write into its code, so that it can be compared with what
    // the C functions return. Other exceptions pass through.
    try {
        property.writeText(value);
        return errNone;
    } catch (const acquire::Exception& failure) {
        return failure.code();
    }
}

/// Through the client classes.
int WriteThroughClasses(const Client& client, const Refusal& row) {
    const acquire::Property property = client[std::string("GenICam/") + row.path];
    if (row.kind == Kind::Command) {
        // A method reports the refusal as its return value, where a property throws.
        return static_cast<int>(acquire::Method(property).call());
    }
    return Answer(property, row.value);
}

TEST_F(RefusedWrites, EachWayOfWritingFailsWithTheCamerasCodeAndShowsWhatTheCameraHolds) {
    for (const Refusal& row : kRefusals) {
        SCOPED_TRACE(std::string(row.path) + " " + std::to_string(static_cast<int>(row.status)));
        const std::string path = std::string("GenICam/") + row.path;
        // In force before the camera is opened, so the open itself must also get along with a
        // feature that refuses writes.
        m_camera.RefuseWrites(row.feature, row.status);
        const double held = OnCamera(row);
        {
            const Client client = Open(m_camera);
            // Taken before the writes: a refused value must not remain visible in the client's
            // tree, which has to go on showing this text.
            const std::string shown = row.kind == Kind::Command ? "" : client.Get(path);
            for (const auto write : {WriteThroughFunctions, WriteThroughClasses}) {
                EXPECT_EQ(write(client, row), row.code);
                if (row.kind != Kind::Command) {
                    EXPECT_EQ(client.Get(path), shown);
                }
                EXPECT_EQ(OnCamera(row), held);
            }
            // The command-line host below is a process of its own and opens the same camera, so
            // this client gives it up first.
            client.Device().close();
        }
        const std::string step =
            row.kind == Kind::Command ? std::string("call ") + row.path : "set " + path + "=" + row.value;
        // Third way of writing: the host program has to exit with 1 and name both the feature and
        // the error on its error output. The layout is set in the same command, since the row's
        // path is the one below "GenICam".
        const CommandResult host = RunCommand("kqhost set device/InterfaceLayout=GenICam " + step);
        EXPECT_EQ(host.status, 1);
        EXPECT_THAT(host.errors, AllOf(HasSubstr(row.path), HasSubstr(acquire::errorName(row.code))));
        EXPECT_EQ(OnCamera(row), held);
        // Lifts the refusal, so that the next row starts with a camera that refuses nothing. Fire
        // appears in two rows with different statuses.
        m_camera.RefuseWrites(row.feature, gev::Status::Success);
    }
}

/// One feature, and a value of it that the camera refuses while it takes the others.
struct Contested {
    const char* path;
    const char* feature;
    double refused;
    std::array<double, 2> taken;
};

constexpr Contested kContested[] = {
    {"AcquisitionControl/ExposureTime", "ExposureTime", 1234, {2000, 3000}},
    {"AcquisitionControl/AcquisitionFrameCount", "AcquisitionFrameCount", 13, {5, 7}},
};

// Two threads write one feature at the same time, one with a value that the camera refuses, the
// other with values that it takes. An outcome kept per feature instead of per write would reach
// the wrong writer and show in one of the two counts.
TEST_F(RefusedWrites, TwoWritersOfOneFeatureEachLearnWhatTheCameraDidWithTheirOwnValue) {
    constexpr int kWrites = 300;
    const Client client = Open(m_camera);
    for (const Contested& row : kContested) {
        SCOPED_TRACE(row.path);
        m_camera.With([&](sim::Device& device) {
            // The camera decides by the value that arrives, not by the feature, so both outcomes
            // occur side by side. The row may be captured by reference, because kContested
            // outlives the hook.
            device.Registers().BeforeWrite(row.feature, [&row](const sim::RegisterWrite& write) {
                // Eight bytes are read as a floating-point value, as for ExposureTime, and other
                // sizes as an integer.
                const double value = write.bytes.size() == 8 ? write.Float() : static_cast<double>(write.Integer());
                return value == row.refused ? gev::Status::InvalidParameter : gev::Status::Success;
            });
        });
        const acquire::Property property = client[std::string("GenICam/") + row.path];
        const auto text = [](double value) { return std::to_string(static_cast<int>(value)); };
        std::atomic<int> refusedButSucceeded = 0;
        std::atomic<int> takenButFailed = 0;
        std::thread refusing([&] {
            for (int i = 0; i < kWrites; ++i) {
                refusedButSucceeded += Answer(property, text(row.refused)) == errNone ? 1 : 0;
            }
        });
        for (int i = 0; i < kWrites; ++i) {
            // Alternates between two values, 2000 and 3000 in the first row, so no write of this
            // thread repeats its previous one.
            takenButFailed += Answer(property, text(row.taken[i % 2])) == errNone ? 0 : 1;
        }
        // Both counts are final only once the other thread has ended.
        refusing.join();
        EXPECT_EQ(refusedButSucceeded, 0);
        EXPECT_EQ(takenButFailed, 0);
        // Whatever order the writes came in, the client must end up showing the value that the
        // camera holds.
        EXPECT_EQ(std::stod(property.readText()), m_camera.GetFloat(row.feature));
    }
}

// A refusal in the middle of a load does not end it: the other settings are still applied, and the
// load then answers with the code of the refusal.
TEST_F(RefusedWrites, ALoadTakesWhatTheCameraTakesAndNamesWhatItRefuses) {
    const std::string file = Sandbox::Folder() / "Setting.xml";
    const Client client = Open(m_camera);
    client.Set("GenICam/ImageFormatControl/Width", "32");
    client.Set("GenICam/AcquisitionControl/ExposureTime", "2000");
    client.Set("ImageRequestTimeout_ms", "777");
    ASSERT_EQ(client.Call("SaveSettings@isii", {file, 0, 0}), errNone);
    // All three now differ from what was saved, so each one shows by itself whether the load wrote
    // it.
    client.Set("GenICam/ImageFormatControl/Width", "64");
    client.Set("GenICam/AcquisitionControl/ExposureTime", "50");
    client.Set("ImageRequestTimeout_ms", "1");
    // Drops what has been logged so far; the check after the load must see that load's complaints
    // alone.
    TakeComplaints();

    m_camera.RefuseWrites("ExposureTime", gev::Status::InvalidParameter);
    EXPECT_EQ(client.Call("LoadSettings@isii", {file, 0, 0}), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(TakeComplaints(), AllOf(HasSubstr("'ExposureTime'"), HasSubstr("Setting.xml")));
    // Width is back at the saved 32, while ExposureTime keeps 50 instead of the saved 2000. Both
    // paths to the exposure must show what the camera holds, not what the file asked for.
    EXPECT_EQ(m_camera.Get("Width"), 32);
    EXPECT_EQ(m_camera.GetFloat("ExposureTime"), 50);
    EXPECT_EQ(client.Get("GenICam/AcquisitionControl/ExposureTime"), client.Get("ExposureTime"));
    EXPECT_THAT(client.Get("ExposureTime"), testing::StartsWith("50"));
    EXPECT_EQ(client.Get("ImageRequestTimeout_ms"), "777 ms");
}

TEST_F(RefusedWrites, AFeatureThatTheCameraLocksRefusesWritesAndLoadsPassItOver) {
    const std::string file = Sandbox::Folder() / "Setting.xml";
    // The status is Success because the camera's register refuses nothing here. The expected
    // errNoWriteRights comes from the feature being locked.
    const Refusal brake{"Extra/Brake", "Brake", "7", Kind::Number, gev::Status::Success, errNoWriteRights};
    const Client client = Open(m_camera);
    client.Set("GenICam/Extra/Brake", "9");
    ASSERT_EQ(client.Call("SaveSettings@isii", {file, 0, 0}), errNone);
    // The file holds 9 and the camera 5, so a load that wrote to the locked feature would be
    // noticed.
    client.Set("GenICam/Extra/Brake", "5");

    // The client has not read the lock since this change, so the write itself has to find out that
    // the feature is locked now.
    m_camera.Set("BrakeLocked", 1);
    for (const auto write : {WriteThroughFunctions, WriteThroughClasses}) {
        EXPECT_EQ(write(client, brake), brake.code);
        EXPECT_EQ(client.Get("GenICam/Extra/Brake"), "5");
        EXPECT_EQ(m_camera.Get("Brake"), 5);
    }
    EXPECT_FALSE(client["GenICam/Extra/Brake"].isWritable());

    // Freed, it shows so once it has been read again.
    m_camera.Set("BrakeLocked", 0);
    EXPECT_EQ(client.Get("GenICam/Extra/Brake"), "5");
    EXPECT_TRUE(client["GenICam/Extra/Brake"].isWritable());

    // A load passes over what is locked now, as stored settings must go on loading, and names it.
    m_camera.Set("BrakeLocked", 1);
    TakeComplaints();
    // Unlike a value that the camera refuses, a locked feature does not fail the load: it answers
    // errNone, leaves 5 in place of the saved 9 and names Brake in the log.
    EXPECT_EQ(client.Call("LoadSettings@isii", {file, 0, 0}), errNone);
    EXPECT_THAT(TakeComplaints(), HasSubstr("'Brake' cannot be written"));
    EXPECT_EQ(m_camera.Get("Brake"), 5);
    m_camera.Set("BrakeLocked", 0);
    EXPECT_EQ(client.Get("GenICam/Extra/Brake"), "5");
    // The same write that was refused under the lock now goes through, so the lock has left
    // nothing behind.
    EXPECT_EQ(WriteThroughClasses(client, brake), errNone);
    EXPECT_EQ(m_camera.Get("Brake"), 7);
}

TEST_F(RefusedWrites, ALoadWhoseSelectorTheCameraRefusesFailsAndWritesNothingUnderIt) {
    const std::string file = Sandbox::Folder() / "Setting.xml";
    const Client client = Open(m_camera);
    // Saves a different value under each selector entry: 1 for Line1 and 0 for Line2. The loop
    // leaves Line2 selected.
    for (const auto& [line, inverted] : {std::pair{"Line1", "1"}, {"Line2", "0"}}) {
        client.Set("GenICam/DigitalIOControl/LineSelector", line);
        client.Set("GenICam/DigitalIOControl/LineInverter", inverted);
    }
    ASSERT_EQ(client.Call("SaveSettings@isii", {file, 0, 0}), errNone);
    client.Set("GenICam/DigitalIOControl/LineInverter", "1");  // Line2 is selected

    m_camera.RefuseWrites("LineSelector", gev::Status::AccessDenied);
    // If the load went on after the refused selector, both saved values would be written to
    // whichever line is selected, Line2, and the last one, 0, would overwrite its 1.
    EXPECT_EQ(client.Call("LoadSettings@isii", {file, 0, 0}), GC_ERR_ACCESS_DENIED);
    EXPECT_THAT(TakeComplaints(), HasSubstr("Failed to load settings from " + file));
    // The second argument picks the line: 0 is Line1 and 1 is Line2. Both hold 1, so the saved 0
    // has not reached the camera.
    EXPECT_EQ(m_camera.Get("LineInverter", 0), 1);
    EXPECT_EQ(m_camera.Get("LineInverter", 1), 1);
}

// An error left behind on the thread by the refused write must not be taken for a failure of the
// next load, which runs on the same thread for another camera.
TEST_F(RefusedWrites, ARefusalLeavesTheNextCameraOpenedOnTheThreadItsStoredDefault) {
    sim::Camera& other = AddCamera({.width = 64, .height = 8});
    {
        const Client client = Open(other);
        client.Set("GenICam/ImageFormatControl/Width", "32");
        ASSERT_EQ(client.Call("SaveSettings@isii", {"Default", StorageFlag::Registry, StorageScope::User}), errNone);
        client.Device().close();
    }
    ASSERT_EQ(other.Get("Width"), 32);
    // Moves the camera away from the stored value, so that a Width of 32 at the end can only come
    // from loading the default.
    other.Set("Width", 64);

    const Client client = Open(m_camera);
    m_camera.RefuseWrites("ExposureTime", gev::Status::InvalidParameter);
    EXPECT_THROW(client.Set("GenICam/AcquisitionControl/ExposureTime", "500"), acquire::Exception);
    // Opened while the first client is still open, on the thread that has just met the refusal.
    const Client next = Open(other);
    EXPECT_EQ(next.Get("LoadedSettings"), "Default");
    EXPECT_EQ(other.Get("Width"), 32);
}

TEST_F(RefusedWrites, RequestCountStaysWhileARequestIsHeld) {
    const Client client = Open(m_camera);
    const acquire::Property count = client["System/RequestCount"];
    const std::string before = count.readText();
    client.Set("AcquisitionIdleTimeMax_ms", "150");
    // Keeps one request in use for the rest of the test, which is what stands in the way of a
    // smaller count.
    const acquire::Request held = client.Grab();
    ASSERT_TRUE(Eventually([&] { return count.isWritable(); }));  // once the idle camera has stopped
    // The return type is spelled out because the two returns, errNone and code(), need not have
    // the same type.
    const auto lower = [&]() -> int {
        try {
            count.writeText("1");
            return errNone;
        } catch (const acquire::Exception& failure) {
            return failure.code();
        }
    };
    EXPECT_EQ(lower(), errRequestInUse);
    int fromAnotherThread = errNone;
    // The refusal must reach the writer on any thread, not just the one that holds the request.
    std::thread([&] { fromAnotherThread = lower(); }).join();
    EXPECT_EQ(fromAnotherThread, errRequestInUse);
    EXPECT_EQ(count.readText(), before);
    EXPECT_THAT(TakeComplaints(), HasSubstr("Request count cannot be reduced as 1 requests are currently in use."));
    // The failed attempts must not have touched the held request: its result and its image can
    // still be read.
    EXPECT_TRUE(held.isOK());
    EXPECT_EQ(held.image().width, 64);
}

}  // namespace
}  // namespace kq::test
