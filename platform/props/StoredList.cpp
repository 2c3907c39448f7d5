#include "props/StoredList.h"

#include <algorithm>
#include <sstream>

#include "props/Conversion.h"
#include "xml/Text.h"

namespace kq::props {
namespace {

constexpr const char* kListElement = "PropList";
constexpr const char* kPropertyElement = "Property";
constexpr const char* kMethodElement = "Method";
constexpr const char* kValueElement = "Value";
constexpr const char* kHexEncoding = "hex";
constexpr int kMaxNesting = 100;

struct StoredType {
    std::string_view name;
    ComponentType type;
    bool binary = false;
};

constexpr StoredType kStoredTypes[] = {
    {"int", ComponentType::IntProperty},       {"int64", ComponentType::Int64Property},
    {"double", ComponentType::DoubleProperty}, {"pointer", ComponentType::PointerProperty},
    {"string", ComponentType::StringProperty}, {"binary", ComponentType::StringProperty, true},
};

/// The length of the UTF-8 sequence that `text` starts with, or 0 unless XML carries that character unharmed.
std::size_t XmlCharacterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
        return lead >= ' ' || lead == '\n' || lead == '\t' ? 1 : 0;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC0 || lead > 0xF4 || text.size() < length) {
        return 0;
    }
    char32_t code = lead & (0x7F >> length);
    for (const unsigned char next : text.substr(1, length - 1)) {
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (next & 0x3F);
    }
    constexpr char32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool allowed = code < 0xD800 || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    return allowed && code >= kSmallestOfLength[length] ? length : 0;
}

bool FitsXml(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = XmlCharacterLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

/// A text that XML cannot carry goes into the attribute whose name ends in "Hex".
void WriteAttribute(pugi::xml_node element, const std::string& name, const std::string& text) {
    if (FitsXml(text)) {
        element.append_attribute(name.c_str()) = text.c_str();
    } else {
        element.append_attribute((name + "Hex").c_str()) = ToHex(text).c_str();
    }
}

std::string Decode(std::string digits) {
    std::erase_if(digits, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    auto bytes = FromHex(digits);
    Require(bytes.has_value(), errInvalidFileContent);
    return std::move(*bytes);
}

std::optional<std::string> ReadAttribute(pugi::xml_node element, const std::string& name) {
    if (const auto plain = element.attribute(name.c_str())) {
        return plain.value();
    }
    const auto encoded = element.attribute((name + "Hex").c_str());
    return encoded ? std::optional(Decode(encoded.value())) : std::nullopt;
}

void WriteValue(pugi::xml_node element, const StoredValue& value, bool binary) {
    if (!value.number.empty()) {
        element.append_attribute("number") = value.number.c_str();
    }
    const bool encoded = !binary && !FitsXml(value.text);
    if (encoded) {
        element.append_attribute("encoding") = kHexEncoding;
    }
    element.text() = (binary || encoded ? ToHex(value.text) : value.text).c_str();
}

StoredValue ReadValue(pugi::xml_node element, bool binary) {
    const bool encoded = binary || element.attribute("encoding").value() == std::string_view(kHexEncoding);
    std::string text = xml::Text(element);
    return {.text = encoded ? Decode(std::move(text)) : std::move(text), .number = element.attribute("number").value()};
}

void WriteProperty(pugi::xml_node element, const StoredComponent& property) {
    const auto* type = std::ranges::find_if(kStoredTypes, [&](const StoredType& candidate) {
        return candidate.type == property.type && candidate.binary == property.binary;
    });
    element.append_attribute("type") = type->name.data();
    if (property.readOnly) {
        element.append_attribute("readOnly") = true;
    }
    if (property.values.empty()) {
        element.append_attribute("empty") = true;
    }
    for (const StoredValue& value : property.values) {
        WriteValue(property.values.size() == 1 ? element : element.append_child(kValueElement), value, property.binary);
    }
}

void ReadProperty(pugi::xml_node element, StoredComponent& property) {
    const auto* type = std::ranges::find(kStoredTypes, element.attribute("type").value(), &StoredType::name);
    Require(type != std::end(kStoredTypes), errInvalidFileContent);
    property.type = type->type;
    property.binary = type->binary;
    property.readOnly = element.attribute("readOnly").as_bool();
    for (const pugi::xml_node value : element.children(kValueElement)) {
        property.values.push_back(ReadValue(value, property.binary));
    }
    if (property.values.empty() && !element.attribute("empty").as_bool()) {
        property.values.push_back(ReadValue(element, property.binary));
    }
}

void WriteComponent(pugi::xml_node parent, const StoredComponent& component) {
    const bool isProperty = IsPropertyType(component.type);
    const bool isList = component.type == ComponentType::List;
    pugi::xml_node element = parent.append_child(isProperty ? kPropertyElement
                                                 : isList   ? kListElement
                                                            : kMethodElement);
    WriteAttribute(element, "name", component.name);
    if (isProperty) {
        WriteProperty(element, component);
    }
    if (component.docString) {
        WriteAttribute(element, "doc", *component.docString);
    }
    for (const StoredComponent& entry : component.entries) {
        WriteComponent(element, entry);
    }
}

/// Nothing for an element that is no component.
std::optional<StoredComponent> ReadComponent(pugi::xml_node element, int depth) {
    const std::string_view kind = element.name();
    if (kind != kListElement && kind != kPropertyElement && kind != kMethodElement) {
        return std::nullopt;
    }
    StoredComponent component{.name = ReadAttribute(element, "name").value_or(""),
                              .docString = ReadAttribute(element, "doc")};
    Require(depth <= kMaxNesting && (depth == 0 || !component.name.empty()), errInvalidFileContent);
    if (kind == kPropertyElement) {
        ReadProperty(element, component);
    } else if (kind == kMethodElement) {
        component.type = ComponentType::Method;
    } else {
        for (const pugi::xml_node child : element.children()) {
            if (auto entry = ReadComponent(child, depth + 1)) {
                component.entries.push_back(std::move(*entry));
            }
        }
    }
    return component;
}

}  // namespace

std::string ToXml(const StoredComponent& list) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    WriteComponent(document, list);
    std::ostringstream xml;
    document.save(xml, "  ");
    return std::move(xml).str();
}

StoredComponent FromXml(std::string_view xml) {
    pugi::xml_document document;
    Require(document.load_buffer(xml.data(), xml.size(), kq::xml::kParseOptions), errInvalidFileContent);
    auto list = ReadComponent(document.document_element(), 0);
    Require(list && list->type == ComponentType::List, errInvalidFileContent);
    return std::move(*list);
}

}  // namespace kq::props
