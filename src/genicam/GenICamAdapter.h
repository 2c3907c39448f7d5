#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <set>

#include "foundation/Handlers.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/Thread.h"
#include "genapi/GenApi.h"

namespace kq {

using FeatureNameSet = std::set<std::string, std::less<>>;

/// The categories of the Standard Features Naming Convention.
enum class CategoryID : int16_t {
    ImageFormatControl,
    AcquisitionControl,
    CounterAndTimerControl,
    EventControl,
    AnalogControl,
    LUTControl,
    GenICamAccess,
    TransportLayerControl,
    UserSetControl,
    ChunkDataControl,
    FileAccessControl,
    ColorTransformationControl,
    ActionControl,
    DeviceControl,
    DigitalIOControl,
};

struct StandardCategory {
    CategoryID id;
    const char* name;
    const char* olderName = nullptr;  ///< what early versions of the convention call it
};

std::span<const StandardCategory> StandardCategories();

enum class SelectorRepresentation {
    Normal,    ///< a selector is a property, linked to those that it selects
    Unrolled,  ///< a selector is a list, with a snapshot of what it selects under each of its values
};

struct ElementSpec {
    ComponentRef changedMethod;  ///< from RegisterPropertyChangedStub(); without it, writes stay in the property
    IntOrEnum position = InsertPosition::Append;
    std::string name;  ///< for a property, in place of the node's
    bool setUserData = true;
    bool registerCallbacks = true;  ///< without them the component is a snapshot
    bool clientsMayWrite = true;    ///< false where writes would not reach the node: the property stays read-only
};

struct CreatedElement {
    bool succeeded = false;  ///< also when the node is deliberately left without a component
    ComponentRef component;
};

struct CategoryListSpec {
    ComponentRef changedMethod;
    std::string name;  ///< in place of the category's
    IntOrEnum position = InsertPosition::Append;
    FeatureNameSet ignored;       ///< features and sub-categories that get no component
    bool clientsMayWrite = true;  ///< see ElementSpec
};

/// Mirrors a node map in the property tree: a list for each category, a property for each value and a method for each
/// command, kept in step in both directions. A changed node only marks its property as out of date; the value is
/// fetched when somebody reads it.
///
/// Any thread may call anything. m_lock serialises the adapter's work on components. It is taken before the node map's
/// lock and never inside it, and it is held while a client's write goes to the device, and so while the callbacks of
/// that write run: an owner's node callback must take no lock that is held around calls of this adapter.
///
/// The owner retires or deletes the mirrored lists and the property-changed method before the adapter, and the port
/// after it.
class GenICamAdapter {
public:
    virtual ~GenICamAdapter();
    GenICamAdapter(const GenICamAdapter&) = delete;
    GenICamAdapter& operator=(const GenICamAdapter&) = delete;

    GenApi::INodeMap& NodeMap() const { return *m_nodeMap; }
    const LogMsgWriter& Logger() const { return m_logger; }
    /// Also finds a standard category under its older name. Null when there is no such node.
    GenApi::INode* GetNodeWithAliases(std::string_view name) const;
    /// The features X for which the description also has a node "XAll".
    const FeatureNameSet& GetAllAccessTable() const { return m_allAccessTable; }

    // Single components

    /// Failures are logged, and leave no component behind.
    CreatedElement CreateElement(ComponentRef list, GenApi::INode* pNode, const ElementSpec& spec = {});
    /// Documentation, display name and visibility. Does nothing without a node.
    static void SetFeatureDocumentation(ComponentRef component, GenApi::INode* pNode);
    /// Gives the property the node's available entries, and keeps its value if that is among them.
    static void UpdateEnumTranslationDict(ComponentRef property, GenApi::IEnumeration& enumeration);

    // Lists. Each builder answers its list, or no component when the category is missing or has nothing to show.

    /// Leaves out sub-categories, and the features that an earlier call of this builder has mirrored.
    ComponentRef CreateListFromCategory(ComponentRef parent, const std::string& category, const CategoryListSpec& spec);
    ComponentRef CreateListFromCategoryID(ComponentRef parent, CategoryID id, const CategoryListSpec& spec);
    /// With the sub-categories as sub-lists.
    ComponentRef CreateListFromCategorySimple(ComponentRef parent, const std::string& category,
                                              const CategoryListSpec& spec);
    /// Steps through the selectors on the device, and sets them back. It has no use for a changed method.
    ComponentRef CreateListFromCategoryUnrolled(ComponentRef parent, const std::string& category,
                                                const CategoryListSpec& spec);
    /// A list for each category of "Root", under its current name. Answers `parent`.
    ComponentRef CreateListsFromRootCategory(ComponentRef parent, ComponentRef changedMethod,
                                             SelectorRepresentation representation, const FeatureNameSet& ignored = {});
    /// Refreshes `first` and the entries after it in an unrolled list. Each selector is left on its last value.
    void UpdateUnrolledFeatureTree(ComponentRef first);

    // Keeping in step

    /// Creates the method that carries writes of properties to their nodes: the builders' changed method.
    ComponentRef RegisterPropertyChangedStub(ComponentRef list, TextArg name,
                                             IntOrEnum position = InsertPosition::Append);
    /// Has the method of that command, which must not exist yet, run `handler` instead of executing the node.
    void RegisterFunction(const std::string& feature, MethodHandler handler, std::span<const ParameterCell> context);
    /// The same for a member function of the kinds that AddMethod() takes.
    template <auto Member, typename Object>
    void RegisterFunction(const std::string& feature, Object& object) {
        RegisterFunction(feature, detail::MethodStub<Member, Object>, {{PointerCell(&object)}});
    }
    /// What a command's method does. Failures are logged and answered with their code.
    int ExecuteCommand(ComponentRef method);
    /// Asks up to `retryCount` + 1 times whether the command is done; not at all for a count of 0. False when it cannot
    /// be executed or does not finish. Throws what the node throws.
    bool ExecuteCommandAndWait(GenApi::ICommand* pCommand, int retryCount, uint32_t interval_ms);
    /// The same for a caller that must not wait for this adapter, since a client's callback under it may be waiting
    /// for the caller: false also when another thread holds the adapter at the execution, and a question asked then
    /// counts as not done.
    bool ExecuteCommandAndWaitIfFree(GenApi::ICommand* pCommand, int retryCount, uint32_t interval_ms);
    /// The adapter for such a caller, who then reaches the node map directly: not held when another thread holds it.
    /// The node callbacks of what the caller does meanwhile take it again on its thread.
    [[nodiscard]] std::unique_lock<CCriticalSection> HoldIfFree() { return {m_lock, std::try_to_lock}; }
    void SetMethodPolling(uint32_t interval_ms, int retryCount);
    /// Answers whether the thread was running. A running thread keeps its interval. Not for node callbacks to call.
    bool EnablePollingThread(bool enable, uint32_t interval_ms);
    /// From now on a walk through the features that sets selectors on the device (an unrolled list, as for settings)
    /// stops between two features, sets the selector back and throws errWaitAborted. Any thread.
    void StopWalks() { m_walksStopped = true; }
    /// For a callback that the owner registered on a node itself.
    static bool DeregisterNodeCallback(GenApi::INode* pNode, GenApi::CallbackHandleType handle);

    /// Loads `map` as a camera is opened with the description, and answers its "Root". Throws a GenICam exception when
    /// the description is malformed or its "Root" is missing or empty.
    static GenApi::ICategory& LoadDescription(GenApi::CNodeMapRef& map, std::string_view description,
                                              const LogMsgWriter& logger);

protected:
    /// Throws what LoadDescription() throws.
    GenICamAdapter(std::string_view description, const LogMsgWriter& logger);

    /// The features that never get a component.
    virtual const FeatureNameSet& GetInternalFeatureSet() const = 0;
    /// The categories that are also known by their older names.
    virtual std::span<const StandardCategory> GetCategoryTable() const = 0;

private:
    static bool AwaitDone(const std::function<bool()>& isDone, int retryCount, uint32_t interval_ms);
    class BusyScope;
    class Unroller;

    /// A component that shows a node. A node listed in several categories has one in each.
    struct Mirror {
        ComponentRef component;
        bool clientsMayWrite = true;
    };

    struct MirroredNode {
        std::vector<Mirror> mirrors;
        ComponentRef beingWritten;  // by a client; for it the node's callback is only the echo of that write
    };

    struct NamedFunction {
        MethodHandler handler;
        std::vector<ParameterCell> context;
    };

    void Populate_All_AccessTable(const GenApi::ICategory& category);

    ComponentRef CreateCommandMethod(ComponentRef list, const GenApi::INode& node, uint32_t flags, IntOrEnum position);
    void FinishElement(ComponentRef component, GenApi::INode& node, const ElementSpec& spec);

    GenApi::ICategory* FindCategory(const std::string& name, bool mustBeImplemented, const char* function) const;
    static ComponentRef CreateNodeList(ComponentRef parent, GenApi::INode& node, const std::string& name,
                                       IntOrEnum position);
    GenApi::value_vector FeaturesForSimpleList(const GenApi::ICategory& category, const std::string& name) const;
    static void RemoveUnimplementedFeatures(GenApi::value_vector& features);
    std::string CurrentCategoryName(const std::string& name) const;
    ComponentRef FinishCategoryList(ComponentRef list, const std::string& category, const char* function) const;
    void ProcessSelectorData(ComponentRef list) const;
    void LinkSelectedFeature(ComponentRef list, ComponentRef selector, const GenApi::INode& feature) const;

    void RegisterNodeCallback(ComponentRef component, GenApi::INode& node, bool clientsMayWrite);
    void UpdateProperty(GenApi::INode* pNode);
    int OnPropertyRead(ComponentRef property);
    int OnPropertyChangedCall(const MethodCall& call);
    int OnPropertyChanged(ComponentRef property);
    void WriteNode(ComponentRef property, GenApi::IValue& node);
    int OnCommandCall(const MethodCall& call) { return ExecuteCommand(call.method); }
    void PollingThreadFunction(uint32_t interval_ms);

    /// Readable, writable and visible as the node is now. Answers the flags that it should have.
    static uint32_t RefreshFlags(ComponentRef component, GenApi::IValue& node, bool clientsMayWrite);
    /// The same for every component that shows the node. Needs m_lock.
    void RefreshMirroredFlags(GenApi::IValue& node);
    void RefuseLockedWrite(GenApi::IValue& node);
    /// Flags, entries and limits. Answers whether there is a value to be read.
    static bool RefreshAllButValue(ComponentRef component, GenApi::IValue& node, bool clientsMayWrite = true);
    void UpdateUnrolledEntry(ComponentRef entry, GenApi::IValue& node);

    const LogMsgWriter& m_logger;
    GenApi::CNodeMapRef m_nodeMap;
    GenApi::value_vector m_rootFeatures;
    FeatureNameSet m_allAccessTable;
    std::atomic<uint32_t> m_methodPollingInterval_ms = 100;
    std::atomic<int> m_methodPollingRetryCount = 5;
    std::atomic<bool> m_walksStopped = false;

    CCriticalSection m_lock;  // guards the four members below
    bool m_isBusy = false;    // the adapter itself is writing components, which must not travel back to the nodes
    std::map<const GenApi::INode*, MirroredNode> m_mirrors;  // each with one callback on its node
    std::map<std::string, NamedFunction> m_namedFunctions;
    FeatureNameSet m_createdFeatures;

    // Last, so that they end first.
    CallbackObject m_readCallback;
    std::mutex m_pollingLock;  // serialises starting and ending the thread
    CThread m_pollingThread;
};

/// Holds the adapter's lock with its busy flag set. Scopes nest.
class GenICamAdapter::BusyScope {
public:
    explicit BusyScope(GenICamAdapter& adapter)
        : m_guard(adapter.m_lock), m_isBusy(adapter.m_isBusy), m_wasBusy(std::exchange(m_isBusy, true)) {}
    ~BusyScope() { m_isBusy = m_wasBusy; }

private:
    CLockScope m_guard;
    bool& m_isBusy;
    bool m_wasBusy;
};

/// The adapter of a GenTL module. Its creator connects the port.
class GenICamAdapterTLI final : public GenICamAdapter {
public:
    GenICamAdapterTLI(std::string_view description, const LogMsgWriter& logger) : GenICamAdapter(description, logger) {}

private:
    const FeatureNameSet& GetInternalFeatureSet() const override { return m_none; }
    std::span<const StandardCategory> GetCategoryTable() const override { return {}; }

    const FeatureNameSet m_none;
};

/// Leaves out the features that any selector selects, and logs the selectors of those that have several.
GenApi::value_vector RemoveSelectedFeatures(const GenApi::value_vector& features, const LogMsgWriter& logger);

/// Why no camera could be opened with a description file of this name and content; empty when one could. The file is
/// read as a camera's description is: a zip archive by its name, then the text up to the first zero byte.
std::string DescriptionFault(const std::string& fileName, std::string_view data, const LogMsgWriter& logger);

}  // namespace kq
