// A camera's description, and the ways to it.

#include "Target.h"
#include "foundation/ComponentScopes.h"
#include "foundation/Globals.h"
#include "genicam/DescriptionFiles.h"
#include "genicam/GenICamAdapterGEVDevice.h"
#include "genicam/GenICamURLParser.h"
#include "kqcamsim/Camera.h"
#include "support/MemoryPort.h"

namespace kq::fuzz {
namespace {

using namespace test;

/// Answers every address, with bytes that depend on it.
class PatternPort : public GenApi::IPort {
    // Reports full access, so the port itself is no reason for a feature to be refused.
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* pBuffer, int64_t address, int64_t length) override {
        // Fills the whole range with the low byte of its start address: a read of 4 bytes at
        // 0x1234 gives 34 34 34 34. Writes are dropped, so they do not change what is read later.
        std::fill_n(static_cast<uint8_t*>(pBuffer), length, static_cast<uint8_t>(address));
    }
    void Write(const void*, int64_t, int64_t) override {}
};

// The handler belongs to the single component, so a property that refuses to be read or written
// does not stop the walk through the tree. If the read throws, the write is skipped.
void UseProperty(ComponentRef component) try {
    if (component.IsProperty()) {
        component.ReadAsString();
        component.WriteString("1");
    }
} catch (const Ekq&) {
}

/// Loads a description, mirrors it in both forms, and reads and writes every feature.
void DescriptionXml(os::ByteView input) try {
    // The port and the root list are declared before the adapter that uses them, so they are
    // destroyed after it.
    PatternPort port;
    const OwnedList root(AddList(ComponentRef::TopLevel(), {.name = "Fuzz"}));
    GenICamAdapterGEVDevice adapter(Text(input), GetDriverLogger(), port);
    const ComponentRef onChange = adapter.RegisterPropertyChangedStub(root, "OnChange@ii");
    const ComponentRef features = AddList(root, {.name = "Features"});
    // This form gets the change stub and is the one walked below; the unrolled form is built
    // without a stub and not visited.
    adapter.CreateListsFromRootCategory(features, onChange, SelectorRepresentation::Normal);
    adapter.CreateListsFromRootCategory(AddList(root, {.name = "Unrolled"}), {}, SelectorRepresentation::Unrolled);
    adapter.CreateChunkInfoFeatures(root, InsertPosition::Append);
    VisitComponentTree(features, UseProperty);
} catch (const GenICam::GenericException&) {
} catch (const Ekq&) {
}

std::string SimulatorsDescription(bool zipped) {
    std::string description;
    // The camera is created just for this hook, which copies the description out. The hook has to
    // run during construction, since nothing else is called on the camera before the return.
    const sim::Camera camera({.zipDescription = zipped, .editDescription = [&](std::string&, gev::Bytes& content) {
                                  description = Text(content);
                              }});
    return description;
}

// Puts one formula into an integer node, a floating-point node and both directions of a converter,
// so a single input goes through all of them. In each, A is a register of 4 bytes and K is 3.
std::string FormulaDescription(const std::string& formula) {
    const std::string terms = "<pVariable Name='A'>Raw</pVariable><Constant Name='K'>3</Constant>";
    return Description(CategoryXml("Root", {"Features"}) + CategoryXml("Features", {"Whole", "Real", "Both"}) +
                       RegisterXml("Raw", 4) + NodeXml("IntSwissKnife", "Whole", terms + Tag("Formula", formula)) +
                       NodeXml("SwissKnife", "Real", terms + Tag("Formula", formula)) +
                       NodeXml("IntConverter", "Both",
                               terms + Tag("FormulaTo", formula) + Tag("FormulaFrom", formula) + Tag("pValue", "Raw")));
}

void Formula(os::ByteView input) {
    // Escaping keeps characters such as < and & inside the formula, where they are operators,
    // instead of letting them break the XML around it.
    DescriptionXml(os::AsBytes(FormulaDescription(EscapeXML(Text(input)))));
}

std::vector<std::string> FormulaSeeds() {
    // The seeds aim at the edges of arithmetic. As K is 3, K - 3 divides by zero, and
    // 0x7FFFFFFFFFFFFFFF is the largest signed 64-bit value, so adding a positive A * K overflows
    // it.
    return {"A * K + 0x7FFFFFFFFFFFFFFF", "(A >> 2 <> K) && ~A ? -A % K : A ** K / (K - 3)",
            "ABS(SGN(NEG(A))) | ROUND(LN(PI), 2) ^ TRUNC(SQRT(A)) << 63", "FLOOR(1e300) <= CEIL(ATAN(E))"};
}

std::vector<std::string> XmlSeeds() {
    return {
        SimulatorsDescription(false), FormulaDescription("A * K"),
        Description(CategoryXml("Root", {"C"}) + CategoryXml("C", {"S", "V", "M"}) +
                    NodeXml("Enumeration", "S", EntriesXml({"a", "b"}) + Tag("pValue", "I") + Tag("pSelected", "V")) +
                    NodeXml("Integer", "I", "<Value>0</Value><Min>0</Min><Max>4</Max><Inc>1</Inc>") +
                    RegisterXml("V", 8, "<pIndex Offset='4'>I</pIndex><pIsLocked>I</pIsLocked>") +
                    RegisterXml("M", 8, "<LSB>9</LSB><MSB>2</MSB><Sign>Signed</Sign>", "MaskedIntReg"))};
}

void ZippedDescription(os::ByteView input) {
    std::string xml;
    // Nothing is caught here, unlike in DescriptionXml, so an exception that leaves the reader
    // counts as a failure.
    ReadDescriptionDataFromZip(xml, {}, "camera.zip", Text(input), GetDriverLogger());
}

void Locations(os::ByteView input) {
    GenICamURLParserGenTL ofModule(GetDriverLogger());
    GenICamURLParserGigEVisionDevice ofCamera(GetDriverLogger());
    for (GenICamURLParser* parser : std::initializer_list<GenICamURLParser*>{&ofModule, &ofCamera}) {
        parser->Parse(Text(input));
        for (const GenICamURLInfo& record : parser->Records()) {
            // A usable record must not have a zero byte in its file name, because a C function
            // that takes the name would stop there and see a different file.
            Require(!record.IsUsable() || record.fileName.find('\0') == std::string::npos);
        }
    }
}

std::vector<std::string> LocationSeeds() {
    return {"Local:camera.zip;8000;1A2?SchemaVersion=1.1.0", "file:///a%20b/camera.xml?FileVersion=1.2.3",
            "http://host/camera.xml"};
}

}  // namespace

std::vector<Target> DescriptionTargets() {
    // Each entry is a name, the function to run and its seeds. The name also serves as a gtest
    // parameter name and as the findings folder, so it has to be unique and made of plain letters
    // or digits.
    return {{"xml", DescriptionXml, XmlSeeds},
            {"formula", Formula, FormulaSeeds},
            {"zip", ZippedDescription, [] { return std::vector{SimulatorsDescription(true)}; }},
            {"location", Locations, LocationSeeds}};
}

}  // namespace kq::fuzz
