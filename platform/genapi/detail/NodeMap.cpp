/*
 * Carries out the public operations of a node map under its lock and delivers callbacks once the
 * lock is free. Connect, SetDeviceByteOrder, Poll and InvalidateNodes hand their work to Change,
 * which opens an Operation, takes what Queue has gathered and calls it after unlocking. Step
 * limits how far nodes may follow one another in the meantime. AddPort sorts ports by kind during
 * loading, and Connect searches the device list it fills.
 */
#include "genapi/detail/NodeMap.h"

#include <algorithm>

#include "genapi/detail/PortNode.h"

namespace GenApi::detail {
namespace {

constexpr int kMaxDepth = 100;  // far beyond real descriptions, and well within a 128 KB stack
constexpr int kMaxSteps = 1'000'000;

}  // namespace

NodeMap::Operation::Operation(NodeMap& map) : m_guard(map.m_lock) {
    map.NewEpoch();
    map.m_operationMark = map.m_epoch;
    map.m_steps = 0;
}

NodeMap::Step::Step(const Node& node) : m_map(node.Map()) {
    // The check comes before the increments: when a constructor throws, ~Step does not run, so
    // m_depth must not have been raised yet.
    if (m_map.m_depth >= kMaxDepth || m_map.m_steps >= kMaxSteps) {
        m_map.m_steps = kMaxSteps;  // whoever catches this to try another way fails at once
        node.Fail<GenICam::RuntimeException>("its references form a cycle or have no end");
    }
    ++m_map.m_depth;
    ++m_map.m_steps;
}

Node* NodeMap::Find(std::string_view name) const {
    const auto found = m_nodesByName.find(name);
    return found == m_nodesByName.end() ? nullptr : found->second;
}

void NodeMap::AddPort(PortNode& port) {
    switch (port.GetKind()) {
    case PortNode::Kind::Device:
        return m_devicePorts.push_back(&port);
    case PortNode::Kind::Chunk:
        return m_chunkPorts.push_back(&port);
    case PortNode::Kind::Event:
        return m_eventPorts.push_back(&port);
    }
}

bool NodeMap::Connect(IPort* pPort, std::string_view portName) {
    // An unknown name makes Find return null, which matches no port. A sole device port is then
    // taken whatever name was asked for; with several, nothing is connected.
    auto found = std::ranges::find(m_devicePorts, Find(portName.empty() ? m_deviceName : portName));
    if (found == m_devicePorts.end()) {
        if (m_devicePorts.size() != 1) {
            return false;
        }
        found = m_devicePorts.begin();
    }
    Change([&] { (*found)->Connect(pPort); });
    return true;
}

void NodeMap::SetDeviceByteOrder(std::endian order) {
    Change([&] {
        m_deviceOrder = order;
        std::ranges::for_each(m_nodes, &Node::InvalidateAlone);  // what was read before may have been turned around
    });
}

void NodeMap::Poll(int64_t elapsed_ms) {
    Change([&] {
        for (Node* pNode : m_polled) {
            pNode->Poll(elapsed_ms);
        }
    });
}

void NodeMap::InvalidateNodes() {
    Change([&] { std::ranges::for_each(m_nodes, &Node::InvalidateAlone); });
}

void NodeMap::Queue(const std::vector<std::shared_ptr<Callback>>& callbacks) {
    m_queued.insert(m_queued.end(), callbacks.begin(), callbacks.end());
}

void NodeMap::Change(const std::function<void()>& operation) {
    std::exception_ptr firstFailure;
    const auto attempt = [&](const auto& action) {
        try {
            action();
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    };

    // Declared outside the locked block so that the callbacks outlive it. m_lock is not recursive,
    // so a callback that started another operation under it would deadlock.
    std::vector<std::shared_ptr<Callback>> due;
    {
        const Operation locked(*this);
        attempt(operation);
        due.swap(m_queued);
    }
    for (const auto& pCallback : due) {
        // Checked just before each call, because an earlier callback may have deregistered this
        // one.
        if (pCallback->isRegistered) {
            attempt([&] { pCallback->function(pCallback->pNode); });
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

}  // namespace GenApi::detail
