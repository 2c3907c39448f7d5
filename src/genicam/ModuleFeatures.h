#pragma once

#include <memory>

#include "genicam/GenICamAdapter.h"
#include "genicam/GenTLPort.h"

namespace kq {

/// Where the features of a GenTL module are to appear.
struct ModuleListSpec {
    ComponentRef handlerList;  ///< takes the property-changed method; when it is not valid, `parent` does
    IntOrEnum handlerPosition = InsertPosition::FirstFree;
    ComponentRef parent;  ///< when it is not valid, only the node map is made
    std::string name;
    IntOrEnum position = InsertPosition::Append;
};

/// The features of a GenTL module: its port, its node map, and their list and method in the property tree. It owns all
/// four and takes them down in a safe order, so end it before the module is closed and before the lists that it was
/// put into are deleted.
class ModuleFeatures {
public:
    /// Throws what the node map and the property library throw.
    ModuleFeatures(std::unique_ptr<GenTLPort> pPort, std::string_view description, const LogMsgWriter& logger);
    ~ModuleFeatures();
    ModuleFeatures(const ModuleFeatures&) = delete;
    ModuleFeatures& operator=(const ModuleFeatures&) = delete;

    /// Once. Throws what the property library throws.
    void Publish(const ModuleListSpec& spec);
    bool IsPublished() const { return m_isPublished; }
    /// Refuses new calls of its list's methods and of its property-changed method. The destructor, which waits for
    /// those in flight and then takes the list out of the tree, may then come after the locks have been let go that a
    /// client's callback in such a call may be waiting for.
    void Withdraw();

    GenTLPort& Port() const { return *m_pPort; }
    GenICamAdapterTLI& Adapter() { return m_adapter; }
    /// No component when nothing was published.
    ComponentRef List() const { return m_list; }
    ComponentRef ChangedMethod() const { return m_changedMethod; }

private:
    std::string ChangedMethodName() const;

    std::unique_ptr<GenTLPort> m_pPort;
    GenICamAdapterTLI m_adapter;
    bool m_isPublished = false;
    ComponentRef m_changedMethod;
    OwnedList m_list;
};

/// Reads the description at the module's first location and mirrors it. Null when the module has no usable location, or
/// after a failure, which is logged.
std::unique_ptr<ModuleFeatures> CreateFeaturesFromXML(const LogMsgWriter& logger, GenTL::PORT_HANDLE hModule,
                                                      const ModuleListSpec& spec);

}  // namespace kq
