// GenICamAdapter: loading the description, and names.

#include "genicam/GenICamAdapter.h"

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>

#include "foundation/Strings.h"
#include "genapi/Log.h"
#include "genicam/DescriptionFiles.h"

namespace kq {
namespace {

// Links each category to its current name and, where there is one, its older name. Entries without
// an older name keep the null pointer, which GetNodeWithAliases() passes over.
constexpr StandardCategory kStandardCategories[] = {
    {CategoryID::ImageFormatControl, "ImageFormatControl"},
    {CategoryID::AcquisitionControl, "AcquisitionControl", "AcquisitionAndTriggerControls"},
    {CategoryID::CounterAndTimerControl, "CounterAndTimerControl", "CountersAndTimers"},
    {CategoryID::EventControl, "EventControl", "EventGeneration"},
    {CategoryID::AnalogControl, "AnalogControl", "AnalogControls"},
    {CategoryID::LUTControl, "LUTControl", "LUTControls"},
    {CategoryID::GenICamAccess, "GenICamAccess"},
    {CategoryID::TransportLayerControl, "TransportLayerControl", "GigEVisionTransportLayer"},
    {CategoryID::UserSetControl, "UserSetControl", "UserSets"},
    {CategoryID::ChunkDataControl, "ChunkDataControl", "ChunkDataStreams"},
    {CategoryID::FileAccessControl, "FileAccessControl", "FileAccess"},
    {CategoryID::ColorTransformationControl, "ColorTransformationControl"},
    {CategoryID::ActionControl, "ActionControl"},
    {CategoryID::DeviceControl, "DeviceControl", "DeviceInformation"},
    {CategoryID::DigitalIOControl, "DigitalIOControl", "DigitalIO"},
};

std::mutex s_loadingLock;  // one description is loaded at a time

/// While it lives, passes on what node maps report as they load, the faulty nodes of a description with the features
/// that vanish with them, to the driver's log. Made and ended under s_loadingLock, so that each report reaches the log
/// of the camera whose description it is.
class LoaderReports final : public log4cpp::AppenderSkeleton {
public:
    // Passing the appender by reference leaves its ownership here, so log4cpp will not delete it.
    // The destructor has to remove it, or the category would go on using an object that is gone.
    explicit LoaderReports(const LogMsgWriter& logger)
        : AppenderSkeleton("kqGenApiLoader"), m_logger(logger), m_category(GenICam::CLog::GetLogger("GenApi.Loader")) {
        m_category.addAppender(*this);
    }
    ~LoaderReports() override { m_category.removeAppender(this); }
    LoaderReports(const LoaderReports&) = delete;
    LoaderReports& operator=(const LoaderReports&) = delete;

    void close() override {}
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout* /*layout*/) override {}

private:
    // Each event becomes a warning, whatever its own priority. The message can quote the
    // description, so its reserved characters are replaced first.
    void _append(const log4cpp::LoggingEvent& event) override {
        m_logger.logWarning("%s: %s.\n", "kq::GenICamAdapter::GenICamAdapter",
                            ReplaceXMLReservedChars(event.message).c_str());
    }

    const LogMsgWriter& m_logger;
    log4cpp::Category& m_category;
};

}  // namespace

std::span<const StandardCategory> StandardCategories() {
    return kStandardCategories;
}

// The answered category belongs to `map` and must not be used after it. The load comes first, then
// the two tests of "Root", each of which logs before it throws.
GenApi::ICategory& GenICamAdapter::LoadDescription(GenApi::CNodeMapRef& map, std::string_view description,
                                                   const LogMsgWriter& logger) {
    constexpr const char* kFunction = "kq::GenICamAdapter::GenICamAdapter";
    {
        // Declared before `reports`, so it is released after the appender is removed, also when
        // the load throws. In the other order a second camera's load could still report to this
        // logger.
        const std::lock_guard lock(s_loadingLock);
        const LoaderReports reports(logger);
        map->LoadXMLFromString(description);
    }
    // The pointer is null both when there is no such node and when the node is not a category.
    const GenApi::CCategoryPtr pRoot = map->GetNode("Root");
    if (!pRoot) {
        logger.logError("%s: Cannot locate root category in the description data.\n", kFunction);
        throw GenICam::PropertyException("Cannot locate the root category in the descripiton data", "GenICamAdapter",
                                         __LINE__);
    }
    if (pRoot->GetFeatures().empty()) {
        logger.logError("%s: The device descriptions root category has no sub-features.\n", kFunction);
        throw GenICam::PropertyException("The device descriptions root category has no sub-features", "GenICamAdapter",
                                         __LINE__);
    }
    return *pRoot;
}

// The read callback comes last: by then the node map is loaded and the features are collected, so
// a read that arrives finds them in place. If the load throws, no callback has been created.
GenICamAdapter::GenICamAdapter(std::string_view description, const LogMsgWriter& logger) : m_logger(logger) {
    GenApi::ICategory& root = LoadDescription(m_nodeMap, description, logger);
    Populate_All_AccessTable(root);
    m_rootFeatures = root.GetFeatures();
    m_readCallback = CallbackObject::OnRead<&GenICamAdapter::OnPropertyRead>(*this);
}

// Goes through the same steps as opening a camera, but with a node map of its own that is dropped
// at the end. Only the name decides whether `data` is unzipped. Messages also go to `logger`.
std::string DescriptionFault(const std::string& fileName, std::string_view data, const LogMsgWriter& logger) {
    std::string xml(DescriptionText(data));
    if (EndsWithNoCase(fileName, ".zip")) {
        std::string entryName;
        std::string entry;
        if (const std::string failure = UnzipFirstFile(data, fileName, entryName, entry, logger); !failure.empty()) {
            return "it cannot be unzipped: " + failure;
        }
        // Replaces the text taken from the raw archive bytes above, which has no use for a zip
        // file.
        xml = DescriptionText(entry);
    }
    try {
        GenApi::CNodeMapRef map;
        GenICamAdapter::LoadDescription(map, xml, logger);
    } catch (const GenICam::GenericException& exception) {
        // The text is copied into the returned string before the exception ends.
        return exception.what();
    }
    return {};
}

GenICamAdapter::~GenICamAdapter() = default;

// Walks the category tree depth first. For a feature "Gain" it enters "Gain" in the table if the
// node map has a node "GainAll", in whatever category that may be. The table is a set, so a
// feature listed in several categories is entered once.
void GenICamAdapter::Populate_All_AccessTable(const GenApi::ICategory& category) {
    const GenApi::value_vector features = category.GetFeatures();
    // An empty category is only mentioned in the log; the loop below then has nothing to do.
    if (features.empty()) {
        m_logger.logVerbose(
            "%s: Category %s is supported but empty(does not contain any features) thus will not be created.\n",
            "kq::GenICamAdapter::Populate_All_AccessTable", category.GetName().c_str());
    }
    for (GenApi::IValue* pFeature : features) {
        if (m_nodeMap->GetNode(pFeature->GetName() + "All") != nullptr) {
            m_allAccessTable.insert(pFeature->GetName());
        }
        // The conversion gives null for a feature that is not a category, which ends the descent
        // there.
        if (const GenApi::CCategoryPtr pSubCategory = pFeature) {
            Populate_All_AccessTable(*pSubCategory);
        }
    }
}

// The name as given has priority, and the table is consulted only when it finds nothing. If
// "UserSetControl" is missing, "UserSets" is looked up instead. It does not work the other way
// round: asked for "UserSets", it tries that name alone.
GenApi::INode* GenICamAdapter::GetNodeWithAliases(std::string_view name) const {
    if (GenApi::INode* pNode = m_nodeMap->GetNode(name)) {
        return pNode;
    }
    for (const StandardCategory& category : GetCategoryTable()) {
        if (category.olderName != nullptr && category.name == name) {
            // The first matching entry decides, and the answer is null if the older name is
            // missing too.
            return m_nodeMap->GetNode(category.olderName);
        }
    }
    return nullptr;
}

}  // namespace kq
