#pragma once

#include <functional>
#include <string>
#include <vector>

#include "producer/Port.h"

namespace kq::producer {

/// One feature of a module. The functions that it has decide its type: `text` makes a string, `number` an integer
/// (writable with `set`), and `execute` a command.
struct Feature {
    const char* name = nullptr;
    const char* toolTip = nullptr;
    std::function<std::string()> text;
    std::function<std::uint64_t()> number;
    std::function<void(std::uint64_t)> set;
    std::function<void()> execute;
    const char* representation = nullptr;
    const char* maximum = nullptr;     ///< the feature that holds its largest value
    const char* selectedBy = nullptr;  ///< the selector that it depends on
    const char* changedBy = nullptr;   ///< the command after which it may have another value
};

struct FeatureCategory {
    const char* name = nullptr;  ///< null for helpers that no category shows
    std::vector<Feature> features;
};

/// Each feature has a slot of this size in the module's port, in the order of the categories and their features.
constexpr std::size_t kFeatureSlotSize = 0x100;
constexpr std::size_t kNumberRegisterSize = 8;

/// The GenICam description of a module with these features.
std::string DescribeModule(const PortTraits& port, const std::vector<FeatureCategory>& categories);

}  // namespace kq::producer
