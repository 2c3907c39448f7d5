#include <cstring>

#include "MirrorFixture.h"
#include "foundation/TransportErrors.h"
#include "genicam/GenTLNames.h"
#include "genicam/GenTLQueries.h"
#include "genicam/ModuleFeatures.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using namespace GenTL;
using namespace std::string_literals;
using ::testing::ThrowsMessage;

/// What a port handle points to in these tests.
struct Module {
    MemoryPort memory;
    GC_ERROR failure = GC_ERR_SUCCESS;
    std::vector<std::string> urls;
    std::map<URL_INFO_CMD, int32_t> versions;
    std::vector<uint32_t> timeouts = {300};

    static Module& Of(void* handle) { return *static_cast<Module*>(handle); }
};

GC_ERROR Answer(const void* pData, size_t size, void* pBuffer, size_t* pSize) {
    if (pBuffer != nullptr) {
        std::memcpy(pBuffer, pData, std::min(size, *pSize));
    }
    *pSize = size;
    return GC_ERR_SUCCESS;
}

GC_ERROR Answer(const std::string& text, void* pBuffer, size_t* pSize) {
    return Answer(text.c_str(), text.size() + 1, pBuffer, pSize);
}

void ServeModules(GenTLFunctionTable& table) {
    table.pGCReadPort_ = [](void* handle, uint64_t address, void* pBuffer, size_t* pSize) {
        Module::Of(handle).memory.Read(pBuffer, address, *pSize);
        return Module::Of(handle).failure;
    };
    table.pGCWritePort_ = [](void* handle, uint64_t address, const void* pBuffer, size_t* pSize) {
        Module::Of(handle).memory.Write(pBuffer, address, *pSize);
        return Module::Of(handle).failure;
    };
    table.pGCGetPortURL_ = [](void*, char* pText, size_t* pSize) { return Answer("file:old.xml", pText, pSize); };
    table.pGCGetNumPortURLs_ = [](void* handle, uint32_t* pCount) -> GC_ERROR {
        *pCount = Module::Of(handle).urls.size();
        return GC_ERR_SUCCESS;
    };
    table.pGCGetPortURLInfo_ = [](void* handle, uint32_t index, URL_INFO_CMD command, INFO_DATATYPE*, void* pBuffer,
                                  size_t* pSize) -> GC_ERROR {
        Module& module = Module::Of(handle);
        if (command == URL_INFO_URL) {
            return Answer(module.urls.at(index), pBuffer, pSize);
        }
        return module.versions.contains(command) ? Answer(&module.versions[command], sizeof(int32_t), pBuffer, pSize)
                                                 : GC_ERR_NOT_AVAILABLE;
    };
    table.pGCGetPortInfo_ = [](void*, PORT_INFO_CMD, INFO_DATATYPE*, void* pBuffer, size_t* pSize) {
        return Answer("Device", pBuffer, pSize);
    };
}

class ProducerTest : public ::testing::Test {
protected:
    ProducerTest() {
        setenv("GENICAM_GENTL64_PATH",
               ("/nowhere;;/nor/here:" + (BuildFolder() / "test-producers").string() + ";").c_str(), 1);
        Load("EmptyProducer13.cti");
    }
    ~ProducerTest() override { GenTLProducerAdapter::Release(); }

    static void Load(const char* name) {
        Producer().Load(name);
        ServeModules(Producer());
    }

    std::string Urls() {
        std::string urls;
        EXPECT_EQ(GetPortURL(log, &module, urls), GC_ERR_SUCCESS);
        return urls;
    }

    TestLogger log;
    Module module;
};

TEST_F(ProducerTest, VersionAndExtensionsFollowFromTheExports) {
    for (const auto& [name, minor, hasExtensions] : {std::tuple{"EmptyProducer13.cti", 3, true},
                                                     {"EmptyProducer11.cti", 1, true},
                                                     {"EmptyProducer10.cti", 0, false}}) {
        Producer().Load(name);
        EXPECT_TRUE(Producer().IsLoaded());
        EXPECT_TRUE(Producer().IsVersionAtLeast(1, minor)) << name;
        EXPECT_FALSE(Producer().IsVersionAtLeast(1, minor + 1)) << name;
        EXPECT_EQ(Producer().HasExtensions(), hasExtensions) << name;
    }
}

TEST_F(ProducerTest, AMissingOrIncompleteProducerLeavesTheAdapterUnloaded) {
    EXPECT_THAT([] { Producer().Load("IncompleteProducer.cti"); },
                ThrowsMessage<EExportedSymbolNotFound>(
                    "The symbol TLGetInterfaceInfo couldn't be found in IncompleteProducer.cti"));
    EXPECT_FALSE(Producer().IsLoaded() || Producer().HasExtensions());
    EXPECT_THROW(Producer().Load("Missing.cti"), ELibraryNotFound);
    EXPECT_EQ(Producer().Library(), nullptr);
}

TEST_F(ProducerTest, PortFailuresBecomeTheExceptionOfTheirCode) {
    GenTLPort port(&module);
    uint32_t word = 0;
    module.failure = GC_ERR_TIMEOUT;
    EXPECT_THAT([&] { port.Read(&word, 0xA0, 4); }, ThrowsMessage<ETLTimeout>("Read error at 0xa0(4 bytes)"));
    module.failure = GC_ERR_INVALID_ADDRESS;
    EXPECT_THAT([&] { port.Write(&word, 0xA0, 4); }, ThrowsMessage<ETLInvalidAddress>("Write error at 0xa0(4 bytes)"));
    module.failure = -1016;
    EXPECT_THAT([&] { port.Read(&word, 0, 4); },
                testing::Throws<ETransportLayer>(testing::Property(&Ekq::Code, -1016)));
    EXPECT_EQ(GCErrorToString(-1016), "UNKNOWN OR CUSTOM GC_ERROR(-1016)");

    port.SetAccessMode(GenApi::RO);
    port.Write(&word, 0, 4);
    EXPECT_EQ(module.memory.writes.size(), 1U);
}

TEST(GenTLNames, VendorIdsKeepTheNamesThatTheLogHasAlwaysShown) {
    EXPECT_EQ(DeviceInfoCmdToString(1003), "DEVICE_INFO_VERSION");
    EXPECT_EQ(DeviceInfoCmdToString(1015), "DEVICE_INFO_USER_DEFINED_NAME");
    EXPECT_EQ(DeviceInfoCmdToString(8), "UNKNOWN OR CUSTOM DEVICE_INFO_CMD(8)");
}

TEST_F(ProducerTest, LocationsCarryTheirVersionsOrFallBackToTheOldCall) {
    module.urls = {"a", "b"};
    EXPECT_EQ(Urls(), "a?SchemaVersion=1.0.0\0b?SchemaVersion=1.0.0\0\0"s);
    module.urls = {"a"};
    module.versions = {{URL_INFO_SCHEMA_VER_MAJOR, 1},
                       {URL_INFO_SCHEMA_VER_MINOR, 1},
                       {URL_INFO_FILE_VER_MAJOR, 2},
                       {URL_INFO_FILE_VER_MINOR, 3}};
    EXPECT_EQ(Urls(), "a?SchemaVersion=1.1.0?FileVersion=2.3.-1\0\0"s);
    module.urls = {"a", ""};
    EXPECT_EQ(Urls(), "file:old.xml\0"s);
    module.urls = {"a"};
    Load("EmptyProducer10.cti");
    EXPECT_EQ(Urls(), "file:old.xml\0"s);
    EXPECT_THAT(log.Take(), IsEmpty());
}

TEST_F(ProducerTest, AFailedQueryIsLoggedAndEmpty) {
    Producer().pIFGetDeviceInfo_ = [](void*, const char*, int32_t, int32_t*, void*, size_t*) -> GC_ERROR {
        return GC_ERR_INVALID_ID;
    };
    EXPECT_EQ(GetDeviceStringInfo(log, &module, "cam", DEVICE_INFO_SERIALNUMBER), "");
    EXPECT_THAT(log.Take(), testing::ContainsRegex(
                                R"(kq::GetDeviceStringInfo\([0-9]+\): ERROR during call to IFGetDeviceInfo\( 0x\w+, )"
                                R"(cam, DEVICE_INFO_SERIALNUMBER, 0, 0, 0x\w+ \): GC_ERR_INVALID_ID\.)"));
}

TEST_F(ProducerTest, TheTimeoutScopeRestoresWhatItFound) {
    Producer().pTLIKQ_DevSetParam_ = [](void* handle, int32_t, const void* pValue, size_t) -> GC_ERROR {
        Module::Of(handle).timeouts.push_back(*static_cast<const uint32_t*>(pValue));
        return GC_ERR_SUCCESS;
    };
    Producer().pDevGetInfo_ = [](void* handle, int32_t, int32_t*, void* pBuffer, size_t* pSize) {
        Module& device = Module::Of(handle);
        return device.failure != GC_ERR_SUCCESS ? device.failure
                                                : Answer(&device.timeouts.back(), sizeof(uint32_t), pBuffer, pSize);
    };
    const auto raise = [&] { const GVCPTimeoutScope scope(5000, &module, log); };
    raise();
    module.failure = GC_ERR_IO;
    raise();
    EXPECT_THAT(log.Take(),
                HasSubstr("ERROR while calling GenTLProducerAdapter::Instance()-#pDevGetInfo_( hDev_, GenICam::Client::"
                          "DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, 0, #oldTimeout_, #bufSize ): GC_ERR_IO."));
    Load("EmptyProducer11.cti");
    raise();
    EXPECT_THAT(log.Take(), HasSubstr("EmptyProducer11.cti) does not allow to configure the GVCP message timeout."));
    EXPECT_THAT(module.timeouts, ElementsAre(300, 5000, 300, 5000, 200));
}

class Modules : public ProducerTest {
protected:
    Modules() { std::ranges::copy(xml, module.memory.At(0x1000, std::ssize(xml))); }

    std::unique_ptr<ModuleFeatures> Create(const std::string& url) {
        module.urls = {url, InMemory("second.xml")};
        return CreateFeaturesFromXML(log, &module, {.parent = root, .name = "System"});
    }

    std::string InMemory(const char* name, size_t padding = 0) const {
        return FormatString("local:%s;1000;%zx", name, xml.size() + padding);
    }

    const std::string xml =
        Description(CategoryXml("Root", {"Main"}) + CategoryXml("Main", {"GevCCP"}) + RegisterXml("GevCCP", 0));
    OwnedList root{AddList(ComponentRef::TopLevel(), {.name = "Test"})};
};

TEST_F(Modules, AreMirroredFromMemoryOrFileAndTakeTheirComponentsWithThem) {
    const std::string cached = GetGenICamCacheDirectory() + "/module.xml";
    for (const std::string& url : {InMemory("../../module.xml"), InMemory("module.xml", 1), "file://" + cached}) {
        SCOPED_TRACE(url);
        module.memory.SetWord(0, 3);
        auto pFeatures = Create(url);
        ASSERT_NE(pFeatures, nullptr) << log.Take();
        EXPECT_EQ(Outline(pFeatures->List()), "Main(GevCCP=3)");
        root.FindComponentByName("GevCCP").WriteInt64(4);
        EXPECT_EQ(module.memory.Word(0), 4U);
        pFeatures.reset();
        EXPECT_EQ(Outline(root), "");

        std::string copy;
        EXPECT_FALSE(os::ReadOwnFile(cached, copy));
        EXPECT_EQ(copy, xml);
    }
}

TEST_F(Modules, WithoutAParentOnlyTheNodeMapIsMade) {
    module.urls = {InMemory("module.xml")};
    const auto pFeatures = CreateFeaturesFromXML(log, &module, {.handlerList = root});
    ASSERT_NE(pFeatures, nullptr);
    EXPECT_TRUE(GenApi::IsWritable(pFeatures->Adapter().NodeMap().GetNode("GevCCP")));
    EXPECT_EQ(Outline(root), "");
}

TEST_F(Modules, AnUnusableFirstLocationCreatesNothing) {
    EXPECT_EQ(Create("local:a.xml;0;10"), nullptr);
    EXPECT_THAT(log.Take(), IsEmpty());
    const std::pair<std::string, const char*> cases[] = {
        {"http://host/a.xml", "Unsupported description file location: 2."},
        {"file:///nowhere/a.xml", "Cannot open file /nowhere/a.xml."},
        {"file:name", "Invalid file extension: name."},
        {"local:a.xml;1000;FFFFFFFFFF", "too many"},
        {"local:a.xml;1000;40", "GenICam API exception: Malformed description"}};
    for (const auto& [url, message] : cases) {
        EXPECT_EQ(Create(url), nullptr);
        EXPECT_THAT(log.Take(), HasSubstr(message));
    }
    module.failure = GC_ERR_IO;
    EXPECT_EQ(Create(InMemory("a.xml")), nullptr);
    EXPECT_THAT(log.Take(), HasSubstr("kq::CreateFeaturesFromXML: ERROR: Read error at 0x1000("));
    EXPECT_EQ(Outline(root), "");
}

}  // namespace
}  // namespace kq::test
