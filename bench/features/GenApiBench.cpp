// Loading a description, against the bare XML parse of the same text; and the cost of a cached read.

#include <benchmark/benchmark.h>

#include <chrono>
#include <pugixml.hpp>

#include "support/MemoryPort.h"

namespace {

using namespace kq::test;

constexpr int kNodesPerFeature = 10;

std::string Documentation(const std::string& name) {
    return Tag("ToolTip", "Sets the " + name + " of the selected channel.") +
           Tag("Description", "Sets the " + name + " of the selected channel. It takes effect with the next frame.") +
           Tag("DisplayName", name) + Tag("Visibility", "Expert");
}

/// A selector with its entries, a raw and a converted value, their registers, a limit by formula and a category.
std::string Feature(int number) {
    const std::string n = "Feature" + std::to_string(number);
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
    for (int i = 0; i < nodes / kNodesPerFeature; ++i) {
        xml += Feature(i);
    }
    return Description(xml);
}

template <class Work>
double Seconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The two alternate and the best time of each counts, so that the ratio survives a busy machine.
void LoadDescription(benchmark::State& state) {
    const std::string text = Generate(state.range(0));
    double parse = 1e9;
    double load = 1e9;
    for ([[maybe_unused]] auto iteration : state) {
        {
            pugi::xml_document document;
            parse = std::min(parse, Seconds([&] { document.load_buffer(text.data(), text.size()); }));
        }
        const GenApi::CNodeMapRef map;
        load = std::min(load, Seconds([&] { map->LoadXMLFromString(text); }));
    }
    state.counters["times_xml_parse"] = load / parse;
    state.counters["ns_per_node"] = load * 1e9 / static_cast<double>(state.range(0));
}
BENCHMARK(LoadDescription)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void CachedRead(benchmark::State& state) {
    MemoryPort port;
    const GenApi::CNodeMapRef map;
    map->LoadXMLFromString(Generate(kNodesPerFeature));
    map->Connect(&port);
    const GenApi::CFloatPtr feature = map->GetNode("Feature0");
    feature->GetValue();
    port.reads = 0;
    for ([[maybe_unused]] auto iteration : state) {
        benchmark::DoNotOptimize(feature->GetValue());
    }
    state.counters["port_reads"] = port.reads.load();
}
BENCHMARK(CachedRead);

}  // namespace
