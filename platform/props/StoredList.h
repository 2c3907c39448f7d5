#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "props/PropHandling.h"

/// A stored list in memory, and its XML form (docs/stored-lists.md). Nothing here touches the tree.
namespace kq::props {

struct StoredValue {
    std::string text;    ///< a number, a dictionary text, or the bytes of a string
    std::string number;  ///< what a dictionary text stood for
};

struct StoredComponent {
    std::string name;
    ComponentType type = ComponentType::List;
    bool readOnly = false;
    bool binary = false;
    std::optional<std::string> docString;
    std::vector<StoredValue> values;
    std::vector<StoredComponent> entries;
};

std::string ToXml(const StoredComponent& list);

/// Checks the whole text, and throws `errInvalidFileContent` if anything in it is malformed.
StoredComponent FromXml(std::string_view xml);

}  // namespace kq::props
