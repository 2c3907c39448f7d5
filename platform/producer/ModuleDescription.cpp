#include "producer/ModuleDescription.h"

#include <pugixml.hpp>
#include <sstream>

namespace kq::producer {
namespace {

constexpr std::pair<const char*, const char*> kDocumentAttributes[] = {
    {"StandardNameSpace", "GEV"},
    {"SchemaMajorVersion", "1"},
    {"SchemaMinorVersion", "1"},
    {"SchemaSubMinorVersion", "0"},
    {"MajorVersion", "1"},
    {"MinorVersion", "0"},
    {"SubMinorVersion", "0"},
    {"ProductGuid", "4B510001-7C1E-4A53-9D20-6E0F5A1B3C01"},
    {"VersionGuid", "4B510001-7C1E-4A53-9D20-6E0F5A1B3C02"},
    {"xmlns", "http://www.genicam.org/GenApi/Version_1_1"},
};

pugi::xml_node AddNode(pugi::xml_node root, const char* type, const std::string& name) {
    pugi::xml_node node = root.append_child(type);
    node.append_attribute("Name") = name.c_str();
    return node;
}

void AddText(pugi::xml_node node, const char* element, const std::string& text) {
    node.append_child(element).text() = text.c_str();
}

std::string RegisterName(const char* feature) {
    return std::string(feature) + "Reg";
}

void AddFeatureNode(pugi::xml_node root, const Feature& feature) {
    const pugi::xml_node node = AddNode(root,
                                        feature.text      ? "String"
                                        : feature.execute ? "Command"
                                                          : "Integer",
                                        feature.name);
    AddText(node, "ToolTip", feature.toolTip);
    AddText(node, "pValue", RegisterName(feature.name));
    if (feature.execute) {
        AddText(node, "CommandValue", "1");
    }
    if (feature.maximum != nullptr) {
        AddText(node, "Min", "0");
        AddText(node, "pMax", feature.maximum);
    }
    if (feature.representation != nullptr) {
        AddText(node, "Representation", feature.representation);
    }
    if (feature.selectedBy != nullptr) {
        AddText(root.find_child_by_attribute("Name", feature.selectedBy), "pSelected", feature.name);
    }
}

void AddRegisterNode(pugi::xml_node root, const Feature& feature, std::size_t slot, const std::string& port) {
    const pugi::xml_node node = AddNode(root, feature.text ? "StringReg" : "IntReg", RegisterName(feature.name));
    AddText(node, "Visibility", "Invisible");
    AddText(node, "Address", std::to_string(slot * kFeatureSlotSize));
    AddText(node, "Length", std::to_string(feature.text ? kFeatureSlotSize : kNumberRegisterSize));
    AddText(node, "AccessMode", feature.set || feature.execute ? "RW" : "RO");
    AddText(node, "pPort", port);
    AddText(node, "Cachable", "NoCache");
    for (const char* cause : {feature.selectedBy, feature.changedBy}) {
        if (cause != nullptr) {
            AddText(node, "pInvalidator", RegisterName(cause));
        }
    }
    if (!feature.text) {
        AddText(node, "Sign", "Signed");
        AddText(node, "Endianess", "LittleEndian");
    }
}

}  // namespace

std::string DescribeModule(const PortTraits& port, const std::vector<FeatureCategory>& categories) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("RegisterDescription");
    root.append_attribute("ModelName") = (port.model + '_' + port.module).c_str();
    root.append_attribute("VendorName") = port.vendor.c_str();
    for (const auto& [name, value] : kDocumentAttributes) {
        root.append_attribute(name) = value;
    }

    const pugi::xml_node rootCategory = AddNode(root, "Category", "Root");
    std::size_t slot = 0;
    for (const FeatureCategory& category : categories) {
        pugi::xml_node list;
        if (category.name != nullptr) {
            AddText(rootCategory, "pFeature", category.name);
            list = AddNode(root, "Category", category.name);
        }
        for (const Feature& feature : category.features) {
            AddText(list, "pFeature", feature.name);
            AddFeatureNode(root, feature);
            AddRegisterNode(root, feature, slot++, port.name);
        }
    }
    AddNode(root, "Port", port.name);

    std::ostringstream text;
    document.save(text, "  ");
    return text.str();
}

}  // namespace kq::producer
