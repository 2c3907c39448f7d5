// GenICamAdapter: keeping components and nodes in step.

#include <algorithm>

#include "foundation/ComponentScopes.h"
#include "foundation/ScopeExit.h"
#include "genicam/GenICamAdapter.h"
#include "genicam/GenICamHelpers.h"
#include "genicam/NodeValues.h"
#include "gentl/GenTL.h"

namespace kq {
namespace {

// Narrows a failure to the four results that ExecuteCommand hands out for an Ekq: timeout, invalid
// parameter and denied access keep their meaning, and any other code becomes errOperationFailed.
// The property handlers return e.Code() unchanged instead.
int CommandResultOf(const Ekq& failure) {
    switch (failure.Code()) {
    case GenICam::Client::GC_ERR_TIMEOUT:
        return errTimeout;
    case GenICam::Client::GC_ERR_INVALID_PARAMETER:
        return errInvalidParameter;
    case GenICam::Client::GC_ERR_ACCESS_DENIED:
        return errAccessDenied;
    default:
        return errOperationFailed;
    }
}

/// Ends the message of a failure with the feature that it concerns, where that is known.
std::string TriedToAccess(const std::string& feature) {
    // The leading space is part of the result, because callers append it straight after the end of
    // a sentence. An empty feature adds nothing to the message.
    return feature.empty() ? std::string() : " Tried to access feature '" + feature + "'.";
}

}  // namespace

// From the node to the property

void GenICamAdapter::RegisterNodeCallback(ComponentRef component, GenApi::INode& node, bool clientsMayWrite) {
    const CLockScope lock(m_lock);
    // One node may be mirrored by several components, so the entry is made once and isFirst is
    // true only for the call that made it.
    const auto [found, isFirst] = m_mirrors.try_emplace(&node);
    std::vector<Mirror>& mirrors = found->second.mirrors;
    // A component may mirror a node once. A fresh entry has no mirrors yet, so this throw leaves
    // an existing entry as it was.
    if (std::ranges::find(mirrors, component, &Mirror::component) != mirrors.end()) {
        throw GenICam::PropertyException("The node " + node.GetName() + " already has a registered update callback",
                                         "GenICamAdapter", __LINE__);
    }
    mirrors.push_back({.component = component, .clientsMayWrite = clientsMayWrite});
    if (isFirst) {
        // One callback per node is enough, since UpdateProperty goes through all mirrors of the
        // node. The lambda holds a bare this, so the adapter must live as long as the node may
        // call it.
        node.RegisterCallback([this](GenApi::INode* pNode) { UpdateProperty(pNode); });
    }
}

bool GenICamAdapter::DeregisterNodeCallback(GenApi::INode* pNode, GenApi::CallbackHandleType handle) {
    return pNode != nullptr && pNode->DeregisterCallback(handle);
}

void GenICamAdapter::UpdateProperty(GenApi::INode* pNode) {
    constexpr const char* kFunction = "kq::GenICamAdapter::UpdateProperty";
    try {
        // Pairs with the m_isBusy test in OnPropertyChanged: changes that the adapter makes to its
        // own components must not travel back to the device as if a client had made them.
        const BusyScope busy(*this);
        // at() relies on RegisterNodeCallback having added the entry before it registers the
        // callback that leads here.
        const MirroredNode& mirrored = m_mirrors.at(pNode);
        for (const Mirror& mirror : mirrored.mirrors) {
            // The component that WriteNode is just passing on is left out, as it already holds the
            // client's value; other mirrors of the same node are still refreshed. The value itself
            // is not copied here. A readable property is only marked, and OnPropertyRead fetches
            // the value later.
            if (mirror.component != mirrored.beingWritten &&
                RefreshAllButValue(mirror.component, *GenApi::CValuePtr(pNode), mirror.clientsMayWrite)) {
                mirror.component.MarkOutOfDate();
            }
        }
    } catch (const Ekq& e) {
        m_logger.logError("%s: Failed to update property (%s(%d)).%s\n", kFunction, e.what(), e.Code(),
                          TriedToAccess(pNode->GetName()).c_str());
    } catch (const GenICam::GenericException& e) {
        LogGenICamException(e, kFunction, m_logger);
        m_logger.logError("%s: Failed to update node %s.\n", kFunction, pNode->GetName().c_str());
    }
}

void GenICamAdapter::UpdateEnumTranslationDict(ComponentRef property, GenApi::IEnumeration& enumeration) {
    // The value is read before the entries are replaced and written back only if the property
    // still accepts it. With value 3 and new entries for 1 and 2 only, nothing is written back.
    const int64_t value = property.ReadInt64();
    CopyEntriesToProperty(property, enumeration);
    if (property.IsInt64ValueAcceptable(value)) {
        property.WriteInt64(value);
    }
}

uint32_t GenICamAdapter::RefreshFlags(ComponentRef component, GenApi::IValue& node, bool clientsMayWrite) {
    const uint32_t wanted = GetMirroredFlags(node, clientsMayWrite);
    // The exclusive or leaves just the flags that differ. If the node is readable and writable but
    // the component only readable, Writable alone remains and is switched on. Flags outside the
    // three in the loop stay as they are on the component.
    const uint32_t differing = wanted ^ component.GetFlags();
    for (const uint32_t flag : {ComponentFlag::Readable, ComponentFlag::Writable, ComponentFlag::Invisible}) {
        if ((differing & flag) != 0) {
            component.ChangeFlags((wanted & flag) != 0, flag);
        }
    }
    // The full set from the node is returned, not merely what changed, so that RefreshAllButValue
    // can test Readable without asking the node again.
    return wanted;
}

void GenICamAdapter::RefreshMirroredFlags(GenApi::IValue& node) {
    // A node without registered mirrors is no error here, unlike in UpdateProperty: reads and
    // refused writes also arrive for nodes that have no callback.
    if (const auto found = m_mirrors.find(&node); found != m_mirrors.end()) {
        for (const Mirror& mirror : found->second.mirrors) {
            RefreshFlags(mirror.component, node, mirror.clientsMayWrite);
        }
    }
}

bool GenICamAdapter::RefreshAllButValue(ComponentRef component, GenApi::IValue& node, bool clientsMayWrite) {
    const uint32_t wanted = RefreshFlags(component, node, clientsMayWrite);
    // Flags come first because they apply to any component, while limits and entries need a
    // readable node and a property to hold them. The result tells callers whether going on to the
    // value makes sense.
    if ((wanted & ComponentFlag::Readable) == 0 || !component.IsProperty()) {
        return false;
    }
    // The smart pointer is null for any node that is not an enumeration, which sends those to the
    // limits instead.
    if (const GenApi::CEnumerationPtr pEnumeration = &node) {
        CopyEntriesToProperty(component, *pEnumeration);
    } else {
        CopyLimitsToProperty(component, node);
    }
    return true;
}

int GenICamAdapter::OnPropertyRead(ComponentRef property) {
    constexpr const char* kFunction = "kq::GenICamAdapter::OnPropertyRead";
    try {
        // A missing or unreadable node still ends in errNone; the property then simply keeps the
        // value it has.
        if (const GenApi::CValuePtr pNode = NodeOf(property); GenApi::IsReadable(pNode)) {
            const BusyScope busy(*this);
            RefreshMirroredFlags(*pNode);  // the camera may lock or free a feature without telling anybody
            CopyValueToProperty(property, *pNode);
        }
        return errNone;
    } catch (const Ekq& e) {
        m_logger.logError("%s: Failed to update property (%s(%d)).%s\n", kFunction, e.what(), e.Code(),
                          TriedToAccess(property.GetName()).c_str());
        return e.Code();
    } catch (const GenICam::GenericException& e) {
        LogGenICamException(e, kFunction, m_logger, TriedToAccess(property.GetName()));
        return errOperationFailed;
    }
}

// From the property to the node

ComponentRef GenICamAdapter::RegisterPropertyChangedStub(ComponentRef list, TextArg name, IntOrEnum position) {
    return AddMethod<&GenICamAdapter::OnPropertyChangedCall>(list, *this, {.name = name, .position = position});
}

int GenICamAdapter::OnPropertyChangedCall(const MethodCall& call) {
    // The first parameter carries the handle of the changed property, so a call without parameters
    // has nothing to work on.
    return call.parameters.empty() ? errInvalidObjectHandle
                                   : OnPropertyChanged(ComponentRef(call.parameters[0].value.handle));
}

int GenICamAdapter::OnPropertyChanged(ComponentRef property) {
    constexpr const char* kFunction = "kq::GenICamAdapter::OnPropertyChanged";
    const CLockScope lock(m_lock);
    // True while the adapter itself is copying from node to property. Such a change came from the
    // device and needs no write, so it counts as success.
    if (m_isBusy) {
        return errNone;
    }
    // Stands for a property without a node and for GenICam exceptions, which bring no result code
    // of their own. An Ekq replaces it with its code.
    int result = errOperationFailed;
    try {
        const GenApi::CValuePtr pNode = NodeOf(property);
        if (!pNode) {
            m_logger.logError("%s: ERROR!!! Invalid property pointer.\n", kFunction);
            return result;
        }
        if (!GenApi::IsWritable(pNode)) {
            RefuseLockedWrite(*pNode);
            return errNoWriteRights;
        }
        WriteNode(property, *pNode);
        return errNone;
    } catch (const Ekq& e) {
        m_logger.logError("%s: %s(%d) while accessing element %s.\n", kFunction, e.what(), e.Code(),
                          property.GetName().c_str());
        result = e.Code();
    } catch (const GenICam::GenericException& e) {
        LogGenICamException(e, kFunction, m_logger, TriedToAccess(property.GetName()));
    }
    property.MarkOutOfDate();  // else the same value, written again, would be no change and never reach the device
    return result;
}

/// The camera may have locked the feature by itself since the flags were last refreshed.
void GenICamAdapter::RefuseLockedWrite(GenApi::IValue& node) {
    LogUnwritableFeature(m_logger, "kq::GenICamAdapter::OnPropertyChanged", node.GetName());
    const BusyScope busy(*this);
    // The lock concerns the node, so the flags of all its mirrors are refreshed and not just those
    // of the property that was written.
    RefreshMirroredFlags(node);
}

void GenICamAdapter::WriteNode(ComponentRef property, GenApi::IValue& node) {
    const ReadCallbackDetachScope detached(property, m_readCallback.Id());  // a read must give the client's value

    // Takes the place of the map entry when the node has no mirrors, so that the code below can
    // set beingWritten either way.
    MirroredNode unmirrored;
    const auto found = m_mirrors.find(&node);
    MirroredNode& mirrored = found != m_mirrors.end() ? found->second : unmirrored;
    const ScopeExit restore(
        [&, before = std::exchange(mirrored.beingWritten, property)] { mirrored.beingWritten = before; });

    if (!CopyValueToNode(property, node)) {
        m_logger.logWarning("%s: Unhandled node(%s) modified.\n", "kq::GenICamAdapter::OnPropertyChanged",
                            node.GetName().c_str());
        // When CopyValueToNode reports false, the value still goes to the node, but as text that
        // the node has to parse.
        node.FromString(property.ReadAsString());
    }
}

// Commands

void GenICamAdapter::RegisterFunction(const std::string& feature, MethodHandler handler,
                                      std::span<const ParameterCell> context) {
    const CLockScope lock(m_lock);
    // Registering a feature again replaces both its handler and its context. The cells are copied
    // out of the span, so the caller's array may go away afterwards.
    m_namedFunctions[feature] = {handler, {context.begin(), context.end()}};
}

void GenICamAdapter::SetMethodPolling(uint32_t interval_ms, int retryCount) {
    m_methodPollingInterval_ms = interval_ms;
    m_methodPollingRetryCount = retryCount;
}

int GenICamAdapter::ExecuteCommand(ComponentRef method) {
    constexpr const char* kFunction = "kq::GenICamAdapter::ExecuteCommand";
    // Declared outside the try block so that the handlers can name the command. A failure before
    // the name is read leaves it empty, and the message then ends without a feature.
    std::string command;  // once known
    try {
        const GenApi::CCommandPtr pCommand = NodeOf(method);
        if (!pCommand) {
            m_logger.logError("%s: ERROR!!! Invalid command pointer.\n", kFunction);
            return errOperationFailed;
        }
        command = pCommand->GetName();
        // ExecuteCommandAndWait makes the same test but can only answer false, which would be
        // reported as errExecutionFailed rather than as missing access.
        if (!GenApi::IsWritable(pCommand)) {
            m_logger.logError("%s: ERROR!!! Failed execute command %s(no write access).\n", kFunction,
                              pCommand->GetName().c_str());
            return errNoWriteAccess;
        }
        if (!ExecuteCommandAndWait(pCommand, m_methodPollingRetryCount, m_methodPollingInterval_ms)) {
            m_logger.logError("%s: ERROR!!! Execution of command %s failed or took very long.\n", kFunction,
                              pCommand->GetName().c_str());
            return errExecutionFailed;
        }
        return errNone;
    } catch (const Ekq& e) {
        m_logger.logError("%s: %s(%d).%s\n", kFunction, e.what(), e.Code(), TriedToAccess(command).c_str());
        return CommandResultOf(e);
    } catch (const GenICam::GenericException& e) {
        LogGenICamException(e, kFunction, m_logger, TriedToAccess(command));
        return errOperationFailed;
    }
}

bool GenICamAdapter::ExecuteCommandAndWait(GenApi::ICommand* pCommand, int retryCount, uint32_t interval_ms) {
    if (!GenApi::IsWritable(pCommand)) {
        return false;
    }
    pCommand->Execute();
    // A retry count of 0 means that nobody waits. A command that cannot be read cannot be asked
    // whether it is done, so it too counts as finished once started.
    if (retryCount == 0 || !GenApi::IsReadable(pCommand)) {
        return true;
    }
    const auto isDone = [&] {
        // The lock is held for each single question and not during the sleep between them, so
        // other threads can use the adapter while a slow command runs.
        const CLockScope lock(m_lock);
        return pCommand->IsDone();
    };
    return AwaitDone(isDone, retryCount, interval_ms);
}

bool GenICamAdapter::ExecuteCommandAndWaitIfFree(GenApi::ICommand* pCommand, int retryCount, uint32_t interval_ms) {
    {
        // Instead of waiting for the lock, the call gives up with false. A false result can
        // therefore mean that the command was never started, or that it was started but not seen
        // to finish. The enclosing block lets go of the lock before the polling begins.
        const auto held = HoldIfFree();  // its node callbacks take it
        if (!held || !GenApi::IsWritable(pCommand)) {
            return false;
        }
        pCommand->Execute();
        if (retryCount == 0 || !GenApi::IsReadable(pCommand)) {
            return true;
        }
    }
    const auto isDone = [&] {
        const auto held = HoldIfFree();
        // If the lock is taken at this moment, the command counts as not yet done, which uses up
        // one retry.
        return held && pCommand->IsDone();
    };
    return AwaitDone(isDone, retryCount, interval_ms);
}

bool GenICamAdapter::AwaitDone(const std::function<bool()>& isDone, int retryCount, uint32_t interval_ms) {
    // The question is asked once more than the retry count. With 3 retries and 10 ms, there are up
    // to four checks and three sleeps, so it gives up after about 30 ms plus the time of the
    // checks. A command that is done at once costs no sleep.
    for (int retry = 0; !isDone(); ++retry) {
        if (retry >= retryCount) {
            return false;
        }
        Sleep(interval_ms);
    }
    return true;
}

// Polling

bool GenICamAdapter::EnablePollingThread(bool enable, uint32_t interval_ms) {
    const std::lock_guard lock(m_pollingLock);
    // The former state is returned so that a caller can pause polling and later put things back.
    // Enabling a thread that already runs changes nothing, not even its interval.
    const bool wasRunning = m_pollingThread.IsRunning();
    if (!enable) {
        m_pollingThread.End();
    } else if (!wasRunning) {
        m_pollingThread.Begin("kqFeaturePoll",
                              [this, interval_ms] { PollingThreadFunction(std::max(interval_ms, 1U)); });
    }
    return wasRunning;
}

void GenICamAdapter::PollingThreadFunction(uint32_t interval_ms) {
    constexpr const char* kFunction = "kq::GenICamAdapter::PollingThreadFunction";
    while (m_pollingThread.SleepWhileRunning(interval_ms)) {
        try {
            // The interval is passed as the time gone by since the last round; nodes whose polling
            // time is up are invalidated and fire their callbacks, which leads to UpdateProperty.
            // An interval of 0 would never let that time advance, hence the minimum of 1 ms at the
            // start of the thread.
            m_nodeMap->Poll(interval_ms);
        } catch (const Ekq& e) {
            // Caught inside the loop, so one failed round is logged and polling carries on with
            // the next.
            m_logger.logError("%s: Failed to update pollable properties(%s(%d)).\n", kFunction, e.what(), e.Code());
        } catch (const GenICam::GenericException& e) {
            LogGenICamException(e, kFunction, m_logger);
            m_logger.logError("%s: Failed to update pollable properties.\n", kFunction);
        }
    }
}

}  // namespace kq
