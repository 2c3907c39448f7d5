// Turns the text of a description into nodes: first all are made, so that they can be found by name; then each loads
// its own element.

#include <algorithm>

#include "genapi/detail/Element.h"
#include "genapi/detail/NodeMap.h"
#include "genapi/detail/NodeTypes.h"
#include "xml/Text.h"

namespace GenApi::detail {
namespace {

// The root counts as depth 0, so 64 groups inside each other are accepted and a 65th throws. The
// limit bounds the recursion of MakeNodes, which would otherwise go as deep as the text tells it
// to.
constexpr int kMaxGroupDepth = 64;
// Serves only to size the name table in advance: a description of 1,048,576 bytes reserves room
// for 4096 names. A poor estimate costs memory or rehashing, not correctness.
constexpr size_t kTypicalNodeLength = 256;

// Null for an unknown tag, which MakeNode turns into a faulty node instead of giving up the load.
const NodeType* FindType(std::string_view tag) {
    for (const auto types : {NumericNodeTypes(), RegisterNodeTypes(), DiscreteNodeTypes()}) {
        if (const auto found = std::ranges::find(types, tag, &NodeType::tag); found != types.end()) {
            return &*found;
        }
    }
    return nullptr;
}

}  // namespace

// Lives for one load only. The parsed tree goes with it, but the text it was parsed from belongs
// to the map, because nodes keep views into it.
class NodeMap::Loader {
public:
    explicit Loader(NodeMap& map) : m_map(map) {}

    void Load(std::string_view description) {
        const pugi::xml_node root = Parse(description);
        m_map.m_vendorName = root.attribute("VendorName").value();
        m_map.m_modelName = root.attribute("ModelName").value();
        m_map.m_version = {.major = root.attribute("MajorVersion").as_int(),
                           .minor = root.attribute("MinorVersion").as_int(),
                           .subMinor = root.attribute("SubMinorVersion").as_int()};
        m_map.m_nodesByName.reserve(description.size() / kTypicalNodeLength);
        try {
            MakeNodes(root, 0);
        } catch (...) {
            // Emptying the map lets a later load pass the check in LoadXMLFromString. The names go
            // first, as they point to the nodes.
            m_map.m_nodesByName.clear();
            m_map.m_nodes.clear();
            throw;
        }
        LoadNodes();
        PruneIfCategory(m_map.Find("Root"));  // first, so that a cycle is cut where it leads back towards the root
        for (const auto& pNode : m_map.m_nodes) {
            PruneIfCategory(pNode.get());
        }
    }

private:
    // `inherited` is the StructReg around a StructEntry and empty for other nodes.
    struct Definition {
        Node* pNode;
        pugi::xml_node xml;
        pugi::xml_node inherited;
    };

    pugi::xml_node Parse(std::string_view description) {
        // Texts are trimmed only once their pieces are joined, so that no space between two pieces is lost.
        constexpr unsigned kOptions = kq::xml::kParseOptions | pugi::parse_embed_pcdata;
        // The parser works inside this buffer, and names and values point into it. So it must be
        // the map's own copy, and must not change or move while nodes exist.
        std::string& text = m_map.m_description;
        text = description;
        const pugi::xml_parse_result result =
            m_document.load_buffer_inplace(text.data(), text.size(), kOptions, pugi::encoding_utf8);
        if (!result) {
            throw GenICam::RuntimeException("Malformed description at byte " + std::to_string(result.offset) + ": " +
                                            result.description());
        }
        const pugi::xml_node root = m_document.child("RegisterDescription");
        if (!root) {
            throw GenICam::RuntimeException("The description has no RegisterDescription element");
        }
        return root;
    }

    // Groups leave no trace: their content is made as if it stood in the parent, in document
    // order. Children without a name, such as comments, are passed over.
    void MakeNodes(pugi::xml_node group, int depth) {
        if (depth > kMaxGroupDepth) {
            throw GenICam::RuntimeException("Groups are nested too deeply at byte " +
                                            std::to_string(group.offset_debug()));
        }
        for (pugi::xml_node xml = group.first_child(); xml; xml = xml.next_sibling()) {
            const std::string_view tag = xml.name();
            if (tag == "Group") {
                MakeNodes(xml, depth + 1);
            } else if (tag == "StructReg") {
                MakeStructure(xml);
            } else if (const std::string_view name = xml.attribute("Name").value(); !name.empty()) {
                Node& node = MakeNode(xml, name);
                // Members are made along with their container, so it has adopted them all before
                // anything is loaded.
                if (Container* pContainer = node.AsContainer()) {
                    for (const pugi::xml_node member : xml.children(pContainer->MemberTag())) {
                        pContainer->Adopt(MakeMember(member, name));
                    }
                }
            }
        }
    }

    // The structure itself becomes no node. Its IntSwissKnife elements are made once and shared by
    // all entries: two of them and three entries give five nodes and six adoptions.
    void MakeStructure(pugi::xml_node structure) {
        std::vector<Node*> addressTerms;
        for (const pugi::xml_node member : structure.children("IntSwissKnife")) {
            addressTerms.push_back(&MakeMember(member, {}));
        }
        for (const pugi::xml_node entry : structure.children("StructEntry")) {
            Node& node = MakeNode(entry, entry.attribute("Name").value(), structure);
            for (Node* pTerm : addressTerms) {
                node.AsContainer()->Adopt(*pTerm);
            }
        }
    }

    // Two enumerations may have entries of the same name, so an entry's node is named after both.
    // That name is not in the description, so the map must keep it, as a node holds only a view.
    Node& MakeMember(pugi::xml_node xml, std::string_view containerName) {
        const std::string_view name = xml.attribute("Name").value();
        const bool isEntry = std::string_view(xml.name()) == "EnumEntry";
        return MakeNode(xml, isEntry ? m_map.Keep(EntryNodeName(containerName, name)) : name);
    }

    /// Of two nodes with one name, the first is found.
    Node& MakeNode(pugi::xml_node xml, std::string_view name, pugi::xml_node inherited = {}) {
        const NodeType* pType = FindType(xml.name());
        // An unknown type still gets a plain node, so that a reference to its name finds it and
        // its fault can reach the nodes that need it.
        Node& node = *m_map.m_nodes.emplace_back((pType ? pType->make : Make<Node>)(m_map, name));
        if (!name.empty()) {
            m_map.m_nodesByName.try_emplace(name, &node);
        }
        if (pType) {
            m_definitions.push_back({&node, xml, inherited});
        } else {
            m_faults.emplace_back(&node, gcstring("the type ") + xml.name() + " is unknown");
        }
        return node;
    }

    // A GenICam exception costs only the node that threw it; the others go on loading. Faults are
    // gathered first and spread after the loop.
    void LoadNodes() {
        Element element(m_map);
        for (const Definition& definition : m_definitions) {
            try {
                element.Open(*definition.pNode, definition.xml, definition.inherited);
                definition.pNode->Load(element);
            } catch (const GenICam::GenericException& e) {
                m_faults.emplace_back(definition.pNode, e.what());
            }
        }
        for (const auto& [pNode, reason] : m_faults) {  // only now is it known who needs them
            pNode->MarkBroken(reason);
        }
    }

    NodeMap& m_map;
    pugi::xml_document m_document;
    std::vector<Definition> m_definitions;
    std::vector<std::pair<Node*, gcstring>> m_faults;
};

// A map is loaded only once. If parsing or making the nodes fails, it stays empty and may be
// loaded again.
void NodeMap::LoadXMLFromString(std::string_view description) {
    if (!m_nodes.empty()) {
        throw GenICam::LogicalErrorException("The node map of '" + m_deviceName + "' is already loaded");
    }
    Loader(*this).Load(description);
}

}  // namespace GenApi::detail
