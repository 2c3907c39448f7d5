/*
 * Builds a camera's GenICam description from XML fragments, and with it the list of registers,
 * chunks and events that the description promises. `Describe` applies the model's fragments in
 * turn to a nearly empty document, where a later node replaces an earlier one of the same name.
 * `Finish` then fills in the enumeration entries and afterwards turns the private `sim:`
 * attributes into standard register nodes. That order matters, because the number of values a
 * selected feature needs depends on its selector's entries. The lookup tables beside the document
 * mirror it and have to change along with it.
 */
#include "kqcamsim/engine/Description.h"

#include <charconv>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "xml/Text.h"

namespace kq::sim {
namespace {

using Node = pugi::xml_node;

// Each entry pairs a fragment's name with its XML text. The text is compiled in, so views of it
// stay valid for the whole run.
constexpr std::pair<std::string_view, std::string_view> kFragments[] = {
#include "Fragments.inc"
};

// The skeleton has to hold both nodes: `Apply` hangs top categories under `Root`, and plain
// registers name `Device` as their port.
constexpr char kEmptyDescription[] = R"(
<RegisterDescription ModelName="" VendorName="" StandardNameSpace="GEV"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="4B510002-52D6-4B0C-8E41-37A9C0D4E501" VersionGuid="4B510002-52D6-4B0C-8E41-37A9C0D4E502"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"/>
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>)";

// Features without a `sim:at` get their addresses from here upwards.
constexpr std::uint32_t kFirstFeatureAddress = 0x10000;

std::string_view FragmentNamed(const std::string& name) {
    const auto* fragment = std::ranges::find(kFragments, name, &std::pair<std::string_view, std::string_view>::first);
    if (fragment == std::end(kFragments)) {
        // `main` reports this type of exception as wrong usage.
        throw std::invalid_argument("there is no description fragment " + name);
    }
    return fragment->second;
}

std::string NameOf(Node node) {
    return node.attribute("Name").value();
}

/// The text of the child `element`, empty when there is none.
std::string TextOf(Node node, const char* element) {
    return xml::Text(node.child(element));
}

/// The child's text as a number, decimal or after 0x hexadecimal, with a minus where the type has one; 0 when there is
/// none.
template <typename Number>
Number NumberIn(Node node, const char* element) {
    const std::string text = TextOf(node, element);
    std::string_view digits = text;
    // `std::from_chars` accepts neither leading blanks nor a 0x prefix, so both are taken off by
    // hand. If the text is blank throughout, the minimum removes it whole.
    digits.remove_prefix(std::min(digits.find_first_not_of(" \t\r\n"), digits.size()));
    // The sign stands before the prefix and has to go first: "-0x10" becomes "10" in base 16 and
    // ends as -16. For an unsigned type the minus stays, the conversion fails and the result
    // remains 0.
    const bool negative = std::is_signed_v<Number> && digits.starts_with('-');
    digits.remove_prefix(negative ? 1 : 0);
    const bool hex = digits.starts_with("0x") || digits.starts_with("0X");
    digits.remove_prefix(hex ? 2 : 0);
    Number number = 0;
    if constexpr (std::is_floating_point_v<Number>) {
        std::from_chars(digits.data(), digits.data() + digits.size(), number,
                        hex ? std::chars_format::hex : std::chars_format::general);
    } else {
        std::from_chars(digits.data(), digits.data() + digits.size(), number, hex ? 16 : 10);
    }
    return negative ? -number : number;
}

bool IsA(Node node, std::string_view type) {
    return node.name() == type;
}

/// Drops the blanks between elements, which are kept in parsing with all other text, so that the description is laid
/// out by its own indentation alone.
void DropLayout(Node parent) {
    // Blanks are dropped only beside elements. An element that holds nothing but text keeps its
    // blanks, since there they may be the value.
    const bool holdsElements = parent.find_child([](Node child) { return child.type() == pugi::node_element; });
    for (Node child = parent.first_child(); child;) {
        // Fetched before the child may be removed, after which it could no longer lead to its
        // sibling.
        const Node next = child.next_sibling();
        if (child.type() == pugi::node_element) {
            DropLayout(child);
        } else if (holdsElements && child.type() == pugi::node_pcdata &&
                   std::string_view(child.value()).find_first_not_of(" \t\r\n") == std::string_view::npos) {
            parent.remove_child(child);
        }
        child = next;
    }
}

std::string Hex(std::uint32_t value) {
    // Gives no prefix: 0x10000 becomes "10000". Chunk ids are written like this, while
    // `AddLocation` puts 0x in front.
    std::ostringstream text;
    text << std::hex << std::uppercase << value;
    return text.str();
}

/// The schema allows only letters, digits and underscores in the names of model and vendor.
std::string Identifier(std::string text) {
    // Going through `unsigned char` keeps `std::isalnum` defined for bytes above 127. "Model A-1"
    // becomes "Model_A_1".
    std::ranges::replace_if(
        text, [](unsigned char letter) { return std::isalnum(letter) == 0; }, '_');
    return text;
}

Node AddText(Node parent, const char* element, const std::string& text) {
    // The element goes to the end, so the order of the calls is the order of the elements in the
    // finished file.
    Node child = parent.append_child(element);
    child.text() = text.c_str();
    return child;
}

/// Puts a feature's pValue where the schema wants it.
void LinkToRegister(Node node, const std::string& registerName) {
    // These elements have to follow pValue, which is therefore inserted before the first of them,
    // or appended when there is none.
    static const std::set<std::string_view> kLater = {
        "Min", "pMin", "Max", "pMax", "Inc", "pInc", "Unit", "Representation", "pSelected", "CommandValue", "OnValue"};
    const Node later = node.find_child([](Node child) { return kLater.contains(child.name()); });
    (later ? node.insert_child_before("pValue", later) : node.append_child("pValue")).text() = registerName.c_str();
}

bool Offers(const ModelTraits& model, const CameraConfig& config, std::string_view format) {
    // `std::size` counts the terminating null too, hence the subtraction; the result is 7.
    constexpr std::size_t kMosaicNameLength = std::size("BayerRG") - 1;
    // A star in a model's format list stands for the sensor's own pattern. For a camera that
    // starts in BayerGB10, "*12" means BayerGB12; for a monochrome one, "*8" means Mono8.
    const std::string sensor = config.format.starts_with("Bayer") ? config.format.substr(0, kMosaicNameLength)
                               : HasColourSensor(config)          ? "BayerRG"
                                                                  : "Mono";
    const auto isNamedBy = [&](const std::string& name) {
        return format == (name.starts_with('*') ? sensor + name.substr(1) : name);
    };
    // The starting format is offered even if the model does not list it, and a model without a
    // list offers every format.
    return model.formats.empty() || format == config.format || std::ranges::any_of(model.formats, isNamedBy) ||
           (HasColourSensor(config) && std::ranges::any_of(model.colourFormats, isNamedBy));
}

// Collects fragments through `Apply`, in an order that matters, and is used up by `Finish`, which
// rewrites the document and moves the result out.
class Composer {
public:
    Composer(const ModelTraits& model, const CameraConfig& config) {
        m_document.load_string(kEmptyDescription);
        m_root = m_document.first_child();
        // The skeleton's own nodes are entered as well, so that fragments can find, extend or
        // replace them by name.
        for (const Node node : m_root.children()) {
            Keep(node);
        }
        m_root.attribute("ModelName") = Identifier(model.modelName).c_str();
        m_root.attribute("VendorName") = Identifier(model.manufacturer).c_str();
        for (const PixelFormat& format : PixelFormats()) {
            if (Offers(model, config, format.name)) {
                m_formats.push_back(format);
            }
        }
    }

    void Apply(std::string_view text) {
        pugi::xml_document fragment;
        // Parsing as a fragment allows several nodes side by side, and an empty text, which adds
        // nothing. The `sim:` prefix needs no declaration because pugixml does not resolve
        // namespaces.
        const auto parsed = fragment.load_buffer(text.data(), text.size(), xml::kParseOptions | pugi::parse_fragment);
        if (!parsed) {
            throw std::invalid_argument(std::string("malformed description fragment: ") + parsed.description());
        }
        DropLayout(fragment);
        for (const Node node : fragment.children()) {
            if (IsA(node, "Category")) {
                AddCategory(node, Named("Root"));
            } else if (IsA(node, "sim:Include")) {
                // The included text is applied on the spot, so nodes further down can replace or
                // amend what it brought. A fragment must not include itself, directly or through
                // others.
                Apply(FragmentNamed(NameOf(node)));
            } else if (IsA(node, "sim:Amend")) {
                Amend(node);
            } else {
                AddNode(node);
            }
        }
    }

    Description Finish() {
        // A copy of the list, because `Expand` appends register nodes to the root, and those must
        // not be expanded in their turn.
        const std::vector<Node> nodes(m_root.begin(), m_root.end());
        for (const Node node : nodes) {
            AddEntries(node);
        }
        // Runs only after every enumeration has its entries, since a feature may stand before the
        // selector that determines how many values it has.
        for (const Node node : nodes) {
            Expand(node);
        }
        std::ostringstream xml;
        m_document.save(xml, "  ");
        m_result.xml = xml.str();
        return std::move(m_result);
    }

private:
    /// The first node of that name in the root, as a search would find it.
    Node Named(const std::string& name) const {
        const auto found = m_named.find(name);
        return found == m_named.end() ? Node() : found->second;
    }

    Node Keep(Node node) {
        if (const auto name = node.attribute("Name")) {
            // An earlier node of the same name keeps its place in the table. Nodes without a name
            // are not entered.
            m_named.try_emplace(name.value(), node);
        }
        return node;
    }

    /// Removes a node from the root, and what it listed.
    void Forget(Node node) {
        // Copied first, since the node cannot be asked for its name once it is removed.
        const std::string name = NameOf(node);
        m_root.remove_child(node);
        m_named.erase(name);
        Keep(m_root.find_child_by_attribute("Name", name.c_str()));  // a namesake that came later, if any
        // The set is sorted by category, so the pairs to erase lie together from here on. Where
        // the node itself is listed stays untouched, so a feature that is replaced keeps its place
        // in its category.
        for (auto listing = m_listed.lower_bound({name, ""}); listing != m_listed.end() && listing->first == name;) {
            listing = m_listed.erase(listing);
        }
    }

    Node NewNode(const char* type, const std::string& name) {
        Node node = m_root.append_child(type);
        node.append_attribute("Name") = name.c_str();
        return Keep(node);
    }

    void List(Node category, const std::string& name) {
        // The set lets a member in once per category, so a feature that a later fragment defines
        // again gets no second pFeature.
        if (m_listed.emplace(NameOf(category), name).second) {
            AddText(category, "pFeature", name);
        }
    }

    void AddCategory(Node source, Node parent) {
        const std::string name = NameOf(source);
        // A category that exists is extended, not replaced, so several fragments can add to the
        // same one.
        const Node category = Named(name) ? Named(name) : NewNode("Category", name);
        List(parent, name);
        for (const Node member : source.children()) {
            if (IsA(member, "Category")) {
                AddCategory(member, category);
            } else if (AddNode(member)) {
                List(category, NameOf(member));
            }
        }
    }

    void Amend(Node source) const {
        std::istringstream names(NameOf(source));
        // One instruction may name several features, separated by blanks, and each gets its own
        // copy of the additions. They must exist already: calls on a null node do nothing in
        // pugixml, and replacing a feature later discards its amendments.
        for (std::string name; names >> name;) {
            for (const Node addition : source.children()) {
                Named(name).append_copy(addition);
            }
            // The attribute makes the feature an indexed one when it is expanded; the pSelected
            // tells readers of the description the same from the selector's side.
            if (const auto selector = source.attribute("sim:by")) {
                Named(name).append_copy(selector);
                AddText(Named(selector.value()), "pSelected", name);
            }
        }
    }

    /// Replaces an earlier node of that name. False for the instruction to remove one.
    bool AddNode(Node source) {
        const std::string name = NameOf(source);
        // `source` belongs to the fragment's document, so removing the earlier node leaves it
        // intact. The replacement goes to the end of the root.
        if (const Node earlier = Named(name)) {
            Forget(earlier);
        }
        if (!IsA(source, "sim:Remove")) {
            Keep(m_root.append_copy(source));
            return true;
        }
        // Without this, a later fragment that brings the feature back could not list it again.
        std::erase_if(m_listed,
                      [&](const auto& listing) { return listing.second == name || listing.second == name + "Reg"; });
        const auto refersToIt = [&](Node link) {
            // Names of links to other nodes begin with p, such as pFeature or pSelected. A text
            // node has an empty name, whose first character is the terminating null.
            if (link.name()[0] != 'p') {
                return false;
            }
            const std::string target = xml::Text(link);
            return target == name || target == name + "Reg";
        };
        // Each removal changes the tree, so the search starts afresh until it finds no more links.
        while (const Node link = m_root.find_node(refersToIt)) {
            link.parent().remove_child(link);
        }
        return false;
    }

    void AddEntries(Node enumeration) const {
        // New entries go in front of these links, including a pSelected that `Amend` has added.
        const Node later =
            enumeration.find_child([](Node child) { return IsA(child, "pValue") || IsA(child, "pSelected"); });
        const auto add = [&](const std::string& name, std::int64_t value) {
            Node entry =
                later ? enumeration.insert_child_before("EnumEntry", later) : enumeration.append_child("EnumEntry");
            entry.append_attribute("Name") = name.c_str();
            AddText(entry, "Value", std::to_string(value));
        };
        // A node without the attribute gives an empty text and gains no entries. Otherwise values
        // count up from the last one given: "Off Once=2 Continuous" yields 0, 2 and 3.
        std::istringstream words(enumeration.attribute("sim:entries").value());
        std::int64_t value = 0;
        for (std::string word; words >> word; ++value) {
            // The formats carry their own codes and leave the count alone, though the word itself
            // still advances it by one.
            if (word == "$formats") {
                for (const PixelFormat& format : m_formats) {
                    add(std::string(format.name), format.code);
                }
                continue;
            }
            const std::size_t equals = word.find('=');
            // Base 0 lets the text choose, so 0x10 is 16. Text that is no number throws.
            value = equals == std::string::npos ? value : std::stoll(word.substr(equals + 1), nullptr, 0);
            add(word.substr(0, equals), value);
        }
    }

    /// How many values a feature needs that `selector` selects.
    std::uint32_t ValueCount(const std::string& selector) const {
        // Selector values serve as indices from 0, so gaps take up room too: entries 0, 1 and 5
        // need six values. An unknown selector gives 1.
        std::uint32_t largest = NumberIn<std::uint32_t>(Named(selector), "Max");
        for (const Node entry : Named(selector).children("EnumEntry")) {
            largest = std::max(largest, NumberIn<std::uint32_t>(entry, "Value"));
        }
        return largest + 1;
    }

    Feature ReadFeature(Node node) const {
        const bool isFloat = IsA(node, "Float");
        Feature feature{.name = NameOf(node),
                        .address = node.attribute("sim:at").as_uint(),
                        .size = node.attribute("sim:size").as_uint(isFloat ? sizeof(double) : gev::kWordSize),
                        .access = node.attribute("sim:reg").as_string("RO") == std::string_view("RO")
                                      ? Access::ReadOnly
                                      : Access::ReadWrite,
                        .isFloat = isFloat,
                        .lockedBy = TextOf(node, "pIsLocked")};
        // Without a stride of its own, a feature's values lie back to back.
        feature.stride = node.attribute("sim:stride").as_uint(feature.size);
        if (const auto selector = node.attribute("sim:by")) {
            feature.count = node.attribute("sim:count").as_uint(ValueCount(selector.value()));
        }
        // The presence of the element is tested because `NumberIn` gives 0 for a missing one,
        // which would pass for a real limit.
        if (node.child("Min")) {
            feature.minimum = NumberIn<double>(node, "Min");
        }
        if (node.child("Max")) {
            feature.maximum = NumberIn<double>(node, "Max");
        }
        for (const Node entry : node.children("EnumEntry")) {
            feature.choices[NameOf(entry)] = NumberIn<std::int64_t>(entry, "Value");
        }
        return feature;
    }

    /// Turns the sim: attributes of a node into standard nodes, and removes them.
    void Expand(Node node) {
        if (IsA(node, "Port") && node.child("EventID")) {
            // "EventExposureEndPort" loses "Event" in front and "Port" at the end, and its id is
            // filed under "ExposureEnd". The id is hexadecimal without needing a prefix.
            const std::string name = NameOf(node).substr(std::size("Event") - 1);
            m_result.events[name.substr(0, name.rfind("Port"))] = std::stoul(TextOf(node, "EventID"), nullptr, 16);
        }
        if (const auto chunk = node.attribute("sim:chunk")) {
            Feature feature = ReadFeature(node);
            // Each chunk gets a port of its own, which ties the feature's register to the chunk
            // id.
            AddText(NewNode("Port", feature.name + "Port"), "ChunkID", Hex(chunk.as_uint()));
            AddRegisterNode(node, feature, feature.name + "Port");
            // Up to here the address was the place inside the chunk, as the XML needs it. In the
            // result the same field holds the chunk id, so this has to come after
            // `AddRegisterNode`.
            feature.address = chunk.as_uint();
            m_result.chunks[feature.name] = feature;
        } else if (const auto port = node.attribute("sim:port")) {
            // Such a feature is read through another port, so it appears in the XML but not among
            // the camera's registers.
            AddRegisterNode(node, ReadFeature(node), port.value());
        } else if (node.attribute("sim:reg")) {
            Feature feature = ReadFeature(node);
            if (!node.attribute("sim:at")) {
                feature.address = m_nextAddress;
                // Room is set aside for every selected value: three of 4 bytes take 12, so the
                // next feature after 0x10000 lies at 0x1000C. Features with a fixed address do not
                // move the counter.
                m_nextAddress += gev::RoundUpToWord(feature.count * feature.stride);
            }
            AddRegisterNode(node, feature, "Device");
            m_result.registers.push_back({feature, node.attribute("sim:value").as_double()});
        }
        // Works on a copy, since removing an attribute would upset the iteration. This comes last
        // because the steps above read these attributes.
        for (const pugi::xml_attribute attribute : std::vector(node.attributes_begin(), node.attributes_end())) {
            if (std::string_view(attribute.name()).starts_with("sim:")) {
                node.remove_attribute(attribute);
            }
        }
    }

    /// A Register or a StringReg is its own register node; every other feature gets one.
    void AddRegisterNode(Node node, const Feature& feature, const std::string& port) {
        const auto bit = node.attribute("sim:bit");
        const auto bits = node.attribute("sim:bits");
        const bool isRegister = IsA(node, "Register") || IsA(node, "StringReg");
        const bool isNumber = !IsA(node, "String") && !isRegister;
        const char* type = !isNumber         ? "StringReg"
                           : feature.isFloat ? "FloatReg"
                           : bit || bits     ? "MaskedIntReg"
                                             : "IntReg";
        // Location and format are written to this node: the feature itself if it is a register,
        // otherwise a new hidden one that the feature points to.
        Node target = node;
        if (!isRegister) {
            target = NewNode(type, feature.name + "Reg");
            AddText(target, "Visibility", "Invisible");
            LinkToRegister(node, NameOf(target));
        }
        AddLocation(node, target, feature, port);
        if (bit) {
            AddText(target, "Bit", bit.value());
        } else if (bits) {  // the low bits; a big-endian register numbers its bits from the most significant
            // The lowest 8 bits of a 4-byte register have LSB 31 and MSB 24.
            AddText(target, "LSB", std::to_string(feature.size * 8 - 1));
            AddText(target, "MSB", std::to_string(feature.size * 8 - bits.as_uint()));
        }
        if (isNumber && !feature.isFloat) {
            // A number counts as signed only if its minimum is below 0; without a minimum it is
            // unsigned.
            AddText(target, "Sign", feature.minimum.value_or(0) < 0 ? "Signed" : "Unsigned");
        }
        if (isNumber) {
            AddText(target, "Endianess", "BigEndian");
        }
    }

    static void AddLocation(Node node, Node target, const Feature& feature, const std::string& port) {
        AddText(target, "Address", "0x" + Hex(feature.address));
        if (const auto selector = node.attribute("sim:by")) {
            // A reader adds the selector's value times the offset to the address: with 0x10000, a
            // stride of 4 and the value 2, it reads at 0x10008.
            AddText(target, "pIndex", selector.value() + std::string("Reg")).append_attribute("Offset") =
                feature.stride;
        }
        AddText(target, "Length", std::to_string(feature.size));
        AddText(target, "AccessMode", node.attribute("sim:reg").as_string("RO"));
        AddText(target, "pPort", port);
        // Commands, and values behind chunk or event ports, change without a write by the program,
        // so a cached copy would go stale.
        const bool isVolatile = node.attribute("sim:volatile") || IsA(node, "Command") || port != "Device";
        AddText(target, "Cachable", isVolatile ? "NoCache" : "WriteThrough");
        if (const auto interval = node.attribute("sim:poll")) {
            AddText(target, "PollingTime", interval.value());
        }
        // The links move to the register node, where the cached value is kept. They are gathered
        // first because moving them changes the list of children.
        for (const Node invalidator :
             std::vector(node.children("pInvalidator").begin(), node.children("pInvalidator").end())) {
            target.append_move(invalidator);
        }
    }

    // Owns the nodes; `m_root` and the nodes in `m_named` are only handles into it.
    pugi::xml_document m_document;
    Node m_root;
    std::unordered_map<std::string, Node> m_named;
    std::set<std::pair<std::string, std::string>> m_listed;  ///< each category's name with the name of a member
    std::vector<PixelFormat> m_formats;
    std::uint32_t m_nextAddress = kFirstFeatureAddress;
    Description m_result;
};

}  // namespace

Description Describe(const ModelTraits& model, const CameraConfig& config) {
    Composer composer(model, config);
    for (const std::string& name : model.fragments) {
        composer.Apply(FragmentNamed(name));
    }
    // Comes last, so that it can replace, amend or remove what the model's fragments defined.
    composer.Apply(config.extraFeatures);
    return composer.Finish();
}

}  // namespace kq::sim
