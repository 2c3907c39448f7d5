#include "driver/device/DeviceEnumerator.h"

#include "primitives/Parallel.h"
#include "primitives/Processor.h"

namespace kq {
namespace {

constexpr std::pair<uint32_t, const char*> kProcessorNames[] = {
    {0, "Unknown CPU type"},
    {1, "Intel(R) Pentium(R) processor"},
    {2, "Pentium(R) processor with MMX(TM) technology"},
    {3, "Pentium(R) Pro processor"},
    {4, "Pentium(R) II processor"},
    {5, "Pentium(R) III processor or Pentium(R) III Xeon(R) processor"},
    {6, "Pentium(R) 4 processor or Intel(R) Xeon(R) processor"},
    {7, "Pentium(R) 4 Processor with HT Technology"},
    {8, "Pentium(R) 4 processor with Streaming SIMD Extensions 3"},
    {9, "Intel(R) Centrino(TM) mobile technology"},
    {10, "Intel(R) Core(TM) Solo processor"},
    {11, "Intel(R) Core(TM) Duo processor"},
    {16, "Intel(R) Itanium(R) processor"},
    {17, "Intel(R) Itanium(R) 2 processor"},
    {32, "Intel(R) 64 Instruction Set Architecture (ISA)"},
    {33, "Intel(R) Core(TM) 2 Duo processor"},
    {34, "Intel(R) Core(TM) 2 Quad processor"},
    {35, "Intel(R) Core(TM) 2 processor with Intel(R) SSE4.1"},
    {36, "Intel(R) Atom(TM) processor"},
    {37, "Intel(R) Core(TM) i7 processor"},
    {38, "An unspecified processor"},
    {64, "A processor that supports the Streaming SIMD Extensions instruction set"},
    {65, "A processor that supports the Streaming SIMD Extensions 2 instruction set"},
    {66, "A processor that supports the Streaming SIMD Extensions 3 instruction set"},
    {67, "A processor that supports the Supplemental Streaming SIMD Extension 3 instruction set"},
    {68, "A processor that supports the Streaming SIMD Extensions 4.1 instruction set"},
    {69, "A processor that supports the Streaming SIMD Extensions 4.2 instruction set"},
    {70, "A processor that supports the Advanced Vector Extensions instruction set"},
    {71, "A processor that supports the AES New Instructions"},
    {96, "A processor that supports 64 bit extensions"},
};

}  // namespace

const char* GetCPUTypeName(uint32_t code) {
    for (const auto& [known, name] : kProcessorNames) {
        if (known == code) {
            return name;
        }
    }
    return "Unhandled CPU Type";
}

DeviceEnumerator::DeviceEnumerator(ComponentRef hostDeviceList, LogMsgWriter& logger)
    : m_hostDeviceList(hostDeviceList), m_logger(logger) {
    constexpr int kMessageNumber = 1061;
    const prim::ProcessorType type = prim::GetProcessorType();
    if (type == prim::ProcessorType::Unknown) {
        prim::SelectInstructionSet(prim::InstructionSet::Generic);
    } else {
        prim::SelectInstructionSet();
    }
    const auto code = static_cast<uint32_t>(type);
    m_logger.logInfo("%s(%d): CPU type detected/assumed: 0x%x(%s).\n", "kq::DeviceEnumerator::DeviceEnumerator",
                     kMessageNumber, code, GetCPUTypeName(code));
    prim::EnableDynamicThreadCount();
}

}  // namespace kq
