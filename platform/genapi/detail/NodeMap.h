#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "genapi/detail/Node.h"

namespace GenApi::detail {

class PortNode;

/// Owns the nodes of one description. Its structure is fixed once loaded; m_lock guards all that changes afterwards, in
/// the map and in its nodes, and is never held while a callback runs.
class NodeMap final : public INodeMapDyn {
public:
    /// Holds the lock for one public operation.
    class Operation {
    public:
        explicit Operation(NodeMap& map);

    private:
        std::lock_guard<std::mutex> m_guard;
    };

    /// One step from node to node. Bounds the depth and the total work of an operation, whatever the description says.
    class Step {
    public:
        explicit Step(const Node& node);
        ~Step() { --m_map.m_depth; }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        NodeMap& m_map;
    };

    explicit NodeMap(std::string_view deviceName) : m_deviceName(deviceName) {}

    void Destroy() override { delete this; }
    void LoadXMLFromString(std::string_view description) override;
    gcstring GetVendorName() const override { return m_vendorName; }
    gcstring GetModelName() const override { return m_modelName; }
    Version GetDeviceVersion() const override { return m_version; }
    INode* GetNode(std::string_view name) const override { return Find(name); }
    bool Connect(IPort* pPort, std::string_view portName) override;
    void SetDeviceByteOrder(std::endian order) override;
    void Poll(int64_t elapsed_ms) override;
    void InvalidateNodes() override;

    /// Runs an operation that may invalidate nodes, and then their callbacks, also when the operation fails.
    void Change(const std::function<void()>& operation);
    void Queue(const std::vector<std::shared_ptr<Callback>>& callbacks);

    /// Within one epoch nothing changes, so no access mode is worked out, and no register read, twice. An epoch ends
    /// with the operation, or earlier with an invalidation.
    uint64_t Epoch() const { return m_epoch; }
    void NewEpoch() { m_epoch = NewMark(); }
    uint64_t OperationMark() const { return m_operationMark; }
    /// A number that has not been used before.
    uint64_t NewMark() { return ++m_lastMark; }

    /// Under the lock. Empty until the device has said it.
    std::optional<std::endian> DeviceByteOrder() const { return m_deviceOrder; }

    Node* Find(std::string_view name) const;
    const std::vector<PortNode*>& ChunkPorts() const { return m_chunkPorts; }
    const std::vector<PortNode*>& EventPorts() const { return m_eventPorts; }

    // For nodes that are loading.
    std::string_view Keep(std::string text) { return m_keptTexts.emplace_back(std::move(text)); }
    void AddPolled(Node& node) { m_polled.push_back(&node); }
    void AddPort(PortNode& port);

private:
    class Loader;

    gcstring m_deviceName;
    gcstring m_vendorName;
    gcstring m_modelName;
    Version m_version;

    std::string m_description;  // parsed in place; the nodes' texts point into it
    std::deque<std::string> m_keptTexts;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::unordered_map<std::string_view, Node*> m_nodesByName;
    std::vector<Node*> m_polled;
    std::vector<PortNode*> m_devicePorts;
    std::vector<PortNode*> m_chunkPorts;
    std::vector<PortNode*> m_eventPorts;

    std::mutex m_lock;
    std::optional<std::endian> m_deviceOrder;
    std::vector<std::shared_ptr<Callback>> m_queued;
    uint64_t m_lastMark = 0;
    uint64_t m_epoch = 0;
    uint64_t m_operationMark = 0;
    int m_depth = 0;
    int m_steps = 0;
};

}  // namespace GenApi::detail
