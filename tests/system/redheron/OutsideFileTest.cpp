#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>

#include "os/Descriptor.h"
#include "os/KeyStore.h"
#include "props/PropHandling.h"
#include "system/UnfitFiles.h"
#include "system/redheron/RedHERONTest.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using namespace testing;

/// Only keeps a failing row from hanging.
constexpr auto kLongestWait = std::chrono::seconds(10);

/// One operation that reads a file that a client names, or that lies where the driver looks.
struct Place {
    const char* name;
    const char* model;
    int refused;   ///< the result for anything unfit
    int tooLarge;  ///< and for a regular file that is only too large
    std::function<fs::path()> file;
    std::function<int(const Client&, const fs::path&)> run;
};

int Upload(const Client& client, const fs::path& path) {
    client.Set("FileExchange/SourceFileName", path);
    client.Set("FileExchange/DestinationFileName", "unfit.xml");
    return client.Call("FileExchange/DoFileUpload@i");
}

fs::path Offered() {
    return Sandbox::Folder() / "unfit.xml";
}

fs::path StoredValue() {
    return os::Key::Settings(os::KeyScope::User).Child("Unfit").Path() / "PropList.xml";
}

const Place kPlaces[] = {
    {"PatternLoad", "x", errFileReadFailed, errFileReadFailed, Offered,
     [](const Client& client, const fs::path& path) {
         client.Set("MemoryInitPatternFileName", path);
         return client.Call("MemoryInitPatternLoad@i");
     }},
    {"SettingsFile", "x", errCantAccessData, errCantAccessData, Offered,
     [](const Client& client, const fs::path& path) {
         return client.Call("LoadSettings@isii", {path.string(), 0, 1});
     }},
    {"SettingsKey", "x", errCantAccessData, errCantAccessData, StoredValue,
     [](const Client& client, const fs::path&) {
         return client.Call("LoadSettings@isii", {"Unfit", 1, 1});
     }},
    {"UploadX", "x", errFileOpenFailed, errInvalidParameter, Offered, Upload},
    {"UploadP", "p", errFileOpenFailed, errFileReadFailed, Offered, Upload},
    {"UploadS", "s", errFileOpenFailed, errInvalidParameter, Offered, Upload},
};

class OutsideFiles : public RedHERONTest, public WithParamInterface<Place> {
protected:
    /// What the operations could change.
    std::string State(const Client& client) const {
        std::string state = client.Get("ImageRequestTimeout_ms") + " " + client["MemoryInitPattern"].readBinary();
        for (const std::string& write : TakeWrites()) {
            state += " " + write;
        }
        return state;
    }

    /// A reader that waits for a writer gets the end of the file, so that the row can end.
    static void Release(const fs::path& path) {
        const os::Descriptor writer(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
};

TEST_P(OutsideFiles, AreRefusedAtOnceWithTheOperationsErrorAndChangeNothing) {
    const Place& place = GetParam();
    const Client& client = Start(Model(place.model));
    client.Set("ImageRequestTimeout_ms", "1234");
    client["MemoryInitPattern"].writeBinary("old");
    const fs::path file = place.file();
    fs::create_directories(file.parent_path());
    for (const Unfit& unfit : kUnfitFiles) {
        SCOPED_TRACE(unfit.kind);
        fs::remove(file);
        unfit.make(file);
        TakeWrites();
        const std::string before = State(client) + Describe(file);
        MemoryGrowthKiB();

        auto result = std::async(std::launch::async, [&] { return place.run(client, file); });
        const bool ended = result.wait_for(kLongestWait) == std::future_status::ready;
        if (!ended) {
            Release(file);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(result.get(), unfit.plain ? place.tooLarge : place.refused);
        EXPECT_LT(MemoryGrowthKiB(), kMostGrowthKiB);
        EXPECT_EQ(State(client) + Describe(file), before);
    }
    fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(All, OutsideFiles, ValuesIn(kPlaces), [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace kq::test
