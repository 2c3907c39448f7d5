/*
 * Measures how long GenICam node maps take to load generated descriptions, and whether a repeated
 * read is served without touching the port. Feature writes the XML of one numbered group of nodes
 * and Generate joins as many groups as a node count asks for. TimeLoading races the node map
 * against pugixml on that same text, and LoadDescription compares the results at two sizes.
 * ReadCachedFeature loads a single group and reads its converter over and over.
 */
#include <optional>
#include <pugixml.hpp>

#include "bench/Harness.h"
#include "bench/features/Cases.h"
#include "foundation/Strings.h"
#include "support/MemoryPort.h"

namespace kq::bench {
namespace {

using namespace test;

// Has to match what Feature writes: a category, an enumeration with three entries, two registers,
// a formula, an integer and a converter make 10.
constexpr int kNodesPerFeature = 10;

std::string Documentation(const std::string& name) {
    return Tag("ToolTip", "Sets the " + name + " of the selected channel.") +
           Tag("Description", "Sets the " + name + " of the selected channel. It takes effect with the next frame.") +
           Tag("DisplayName", name) + Tag("Visibility", "Expert");
}

/// A selector with its entries, a raw and a converted value, their registers, a limit by formula and a category.
std::string Feature(int number) {
    const std::string n = "Feature" + std::to_string(number);
    // A read of the converter goes through the raw value to a register, whose offset the selector
    // picks. Register addresses repeat after 1,000 features, so feature 1003 shares 48 with
    // feature 3, and all stay below 16,000, clear of the inquiry register at 0x8000. The limit is
    // 4095 if the inquiry bit is set, otherwise 1023.
    return CategoryXml(n + "Control", {n + "Selector", n + "Raw", n}) +
           NodeXml("Enumeration", n + "Selector",
                   Documentation(n) + EntriesXml({"All", "Red", "Blue"}) + "<Value>0</Value>" + Tag("pSelected", n)) +
           RegisterXml(n + "Reg", number % 1000 * 16, "<pIndex Offset='4'>" + n + "Selector</pIndex>") +
           RegisterXml(n + "Inquiry", 0x8000, "<Bit>3</Bit>", "MaskedIntReg") +
           NodeXml(
               "IntSwissKnife", n + "Max",
               "<pVariable Name='I'>" + n + "Inquiry</pVariable><Formula>I ? 4095 : (1 &lt;&lt; 10) - 1</Formula>") +
           NodeXml("Integer", n + "Raw",
                   Documentation(n) + Tag("pValue", n + "Reg") + "<Min>0</Min>" + Tag("pMax", n + "Max")) +
           NodeXml("Converter", n,
                   Documentation(n) + "<FormulaTo>FROM * 32</FormulaTo><FormulaFrom>TO / 32</FormulaFrom>" +
                       Tag("pValue", n + "Raw") + "<Slope>Increasing</Slope>");
}

std::string Generate(int64_t nodes) {
    std::string xml;
    // The division rounds down: 5,000 nodes make 500 features, 25 would make only 2.
    for (int i = 0; i < nodes / kNodesPerFeature; ++i) {
        xml += Feature(i);
    }
    return Description(xml);
}

struct LoadTimes {
    double load;
    double parse;
};

LoadTimes TimeLoading(int nodes) {
    const std::string text = Generate(nodes);
    std::optional<GenApi::CNodeMapRef> map;
    pugi::xml_document document;
    // Each untimed step clears what the other contender left, so that freeing it is not timed and
    // both start empty. load_buffer parses a copy, which leaves the text intact for the next
    // round.
    const auto times = Race({{[&] { (*map)->LoadXMLFromString(text); }, [&] { document.reset(), map.emplace(); }},
                             {[&] { document.load_buffer(text.data(), text.size()); }, [&] { map.reset(); }}},
                            Lasting(1));
    return {times[0], times[1]};
}

}  // namespace

void LoadDescription() {
    const LoadTimes small = TimeLoading(5'000);
    const LoadTimes large = TimeLoading(50'000);
    Report("Loading a description of 5,000 nodes / its XML parse", small.load / small.parse, AtMost(5),
           FormatString("%.2f ms", small.load * 1e3));
    // The larger text has ten times the nodes, hence the 10: 4 ms against 44 ms would give 1.1,
    // and 1 means that the time grows linearly.
    Report("Loading 50,000 nodes / 5,000, per node", large.load / small.load / 10, {},
           FormatString("%.1f ms; the XML parse alone: %.2f", large.load * 1e3, large.parse / small.parse / 10));
}

void ReadCachedFeature() {
    constexpr int kReads = 1000;
    // Declared before the map that is connected to it, so that it is destroyed after it.
    MemoryPort port;
    const GenApi::CNodeMapRef map;
    map->LoadXMLFromString(Generate(kNodesPerFeature));
    map->Connect(&port);
    const GenApi::CFloatPtr feature = map->GetNode("Feature0");
    // This first read may go to the port, so the count is set back to 0 afterwards. What is
    // reported is the total over all later rounds, not a figure per read.
    feature->GetValue();
    port.reads = 0;
    const auto read = [&] {
        for (int i = 0; i < kReads; ++i) {
            feature->GetValue();
        }
    };
    const double seconds = Race({{read}}, Lasting(0.2))[0] / kReads;
    Report("Port accesses of cached feature reads", port.reads, AtMost(0),
           FormatString("%.0f ns a read", seconds * 1e9));
}

}  // namespace kq::bench
