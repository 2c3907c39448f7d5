/*
 * Provides the fixture and the callback wrappers for the system tests. It writes the driver's
 * configuration and log settings into the data folder, finds a simulated camera through the client
 * classes, and hands out the log piece by piece. A configuration has to be written before the
 * search that is to read it. Find() sets m_device, on which Entry(), Call() and TryOpen() then
 * work.
 */
#include "system/devices/LibraryTest.h"

#include <fstream>

#include "kqcamsim/engine/Device.h"
#include "os/Files.h"
#include "os/Folders.h"

namespace kq::test {

// The library takes a plain function, so the lambda captures nothing and gets the action through a
// pointer to m_action in the context cell. The object must therefore stay in place while the
// callback exists. A call without a proposed value passes an empty cell, and errNone accepts every
// write.
WriteCallback::WriteCallback(ComponentHandle property, Action action) : m_action(std::move(action)) {
    const auto run = [](ComponentHandle, void*, const ParameterCell* context, size_t, const ParameterCell* proposed,
                        size_t count) -> int32_t {
        (*static_cast<Action*>(context->value.pointer))(count != 0 ? *proposed : ParameterCell{});
        return errNone;
    };
    const ParameterCell context = PointerCell(&m_action);
    phCreateCallback(CallbackKind::Validator, run, &context, 1, &m_callback, Caller::Owner);
    phAttachCallback(property, m_callback, Caller::Owner);
}

// Runs before m_action is destroyed, so the callback is deleted while its pointer still holds.
WriteCallback::~WriteCallback() {
    phDeleteCallback(m_callback, Caller::Owner);
}

ReadCallback::ReadCallback(ComponentHandle property, std::function<void()> action) : m_action(std::move(action)) {
    const auto run = [](ComponentHandle, void*, const ParameterCell* context, size_t, const ParameterCell*,
                        size_t) -> int32_t {
        (*static_cast<std::function<void()>*>(context->value.pointer))();
        return errNone;
    };
    const ParameterCell context = PointerCell(&m_action);
    phCreateCallback(CallbackKind::Read, run, &context, 1, &m_callback, Caller::Owner);
    phAttachCallback(property, m_callback, Caller::Owner);
}

ReadCallback::~ReadCallback() {
    phDeleteCallback(m_callback, Caller::Owner);
}

LibraryTest::LibraryTest() {
    // A reloaded driver continues the file, so that what TakeLog() has taken stays taken.
    std::filesystem::create_directories(DataFolder() / "Logs");
    std::ofstream(DataFolder() / "Logs/kqDebugFlags.kqd")
        << "<DebugWriterList><DebugWriter name='kqRedHERON' flags='1100' outputmask='100' fileFormat='text' "
           "outputfile='STDLOGDIR/Driver.txt' clearFile='0'/></DebugWriterList>";
}

std::filesystem::path LibraryTest::DataFolder() {
    return os::DataHome() / "KELDORAN/kqSTRATA acquire";
}

// A file that cannot be read gives an empty text, so a log that does not exist yet counts as
// empty.
std::string LibraryTest::ReadWholeFile(const std::filesystem::path& path) {
    std::string content;
    return os::ReadOwnFile(path, content) ? std::string() : content;
}

void LibraryTest::Configure(const std::string& properties) {
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before a search follows.
    std::ofstream(DataFolder() / "features.xml")
        << "<PropList><PropList name='kqRedHERON'>" << properties << "</PropList></PropList>";
}

void LibraryTest::Occupy(sim::Camera& camera, uint32_t privilege, uint32_t switchoverKey) {
    camera.With([&](sim::Device& device) {
        // The long heartbeat timeout, 600,000 ms or ten minutes, keeps the privilege alive, since
        // nobody sends heartbeats for this client.
        const std::pair<uint32_t, uint32_t> writes[] = {{gev::Bootstrap::Privilege, privilege},
                                                        {gev::Bootstrap::HeartbeatTimeout, 600'000},
                                                        {gev::Bootstrap::SwitchoverKey, switchoverKey}};
        for (const auto& [address, value] : writes) {
            sim::Bytes word;
            os::ByteWriter(word, gev::kWireOrder).U32(value);
            ASSERT_EQ(device.Write({0x7F0000FE, 4000}, address, word), gev::Status::Success);
        }
    });
}

// Starts with a new manager, which ends the use of devices from the earlier one. The list is
// looked at before each update, and if the camera never appears the exception carries the log.
acquire::Device& LibraryTest::Find(const sim::Camera& camera) {
    m_manager.reset();
    m_manager.emplace();
    const auto isListed = [&] { return (m_device = m_manager->find(camera.Serial())) != nullptr; };
    if (!Eventually([&] { return isListed() || (m_manager->update() > 0 && isListed()); })) {
        throw std::runtime_error("the camera was not found:\n" + TakeLog());
    }
    return *m_device;
}

// Keeps the manager and leaves m_device as it is.
bool LibraryTest::Rediscover(int count) {
    return Eventually([&] { return m_manager->update() == count; });
}

acquire::Property LibraryTest::Entry(const std::string& path) const {
    return acquire::Property(m_device->entry().child(path));
}

int LibraryTest::Call(const std::string& path, const std::vector<acquire::Method::Argument>& arguments) const {
    return static_cast<int>(acquire::Method(m_device->entry().child(path)).call(arguments));
}

int LibraryTest::TryOpen() const try {
    m_device->open();
    return errNone;
} catch (const acquire::Exception& exception) {
    return exception.code();
}

std::string LibraryTest::TakeLog() {
    const std::string all = ReadWholeFile(DataFolder() / "Logs/Driver.txt");
    // Moves the mark to the file's present size and returns the text from the old mark on. With
    // 100 bytes taken and 150 in the file, it returns the last 50.
    return all.substr(std::exchange(m_logTaken, all.size()));
}

}  // namespace kq::test
