/*
 * Carries out the steps that list the cameras, print a component tree, and read, write or call a
 * single component. ValueText() makes the text for both a single read and the tree, and
 * WriteValue() goes the other way. Get, Set and Call catch the library's exceptions and raise them
 * again under the path that was located, so that the message names the component; the tree shows a
 * failed read in place of the value and carries on. Results go to standard output, remarks about a
 * value that was not kept to standard error.
 */
#include "kqhost/Steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "os/Files.h"
#include "props/DriverErrors.h"
#include "props/PropHandling.h"

namespace kqhost {
namespace {

/// Binary values are held in memory; a larger file is surely a wrong name.
constexpr size_t kLargestValueFile = size_t{256} << 20;

// Two digits for each byte, so A5 becomes "a5". The bytes are taken as unsigned because a negative
// char would index outside the digits.
std::string Hex(const std::string& bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 0xF]};
    }
    return text;
}

// Several values are joined by commas, the form that WriteValue() splits again.
std::string ValueText(const Property& property) {
    if (property.holdsBinary()) {
        return Hex(property.readBinary());
    }
    std::vector<std::string> values;
    for (int index = 0, count = property.valueCount(); index < count; ++index) {
        values.push_back(property.readText(index));
    }
    return Join(values, ",");
}

/// "{Off, On}", or "[16 .. 640, step 8]"; empty when anything goes.
std::string AllowedValues(const Property& property) {
    if (const auto choices = property.choices(); !choices.empty()) {
        return "{" + Join(choices, ", ") + "}";
    }
    // The largest double stands for "no limit", and so do the extremes of a 64-bit integer, which are -2^63 and about
    // 2^63 as doubles.
    constexpr double kNoLimit = 0x1p63;
    // A limit that the property lacks counts as no limit.
    const auto number = [&](Limit limit) { return property.has(limit) ? PropertyF(property).read(limit) : kNoLimit; };
    // The number only decides whether there is a limit; what is shown is the property's own text
    // for it. A range with one open side leaves a gap, as in "[0 .. ]".
    const auto text = [&](Limit limit) { return std::abs(number(limit)) < kNoLimit ? property.readText(limit) : ""; };
    if (text(Limit::Min).empty() && text(Limit::Max).empty()) {
        return {};
    }
    const std::string step = number(Limit::Step) == 1 ? "" : text(Limit::Step);  // also "0x00000001"
    return "[" + text(Limit::Min) + " .. " + text(Limit::Max) + (step.empty() ? "" : ", step " + step) + "]";
}

// The error's name stands in for a value that cannot be read, so one such property does not end
// the whole tree. Long values are cut: 60 binary bytes make 120 digits, of which 100 and "..." are
// shown.
std::string ShownValue(const Property& property) try {
    constexpr size_t kLongest = 100;
    const std::string text = ValueText(property);
    return text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
} catch (const Exception& failure) {
    return "<" + errorName(failure.code()) + ">";
}

void PrintTree(const Component& component, int depth) {
    std::string line = component.name();
    if (component.isList()) {
        line += "/";
    } else if (component.isProperty()) {
        const Property property(component);
        line += " = " + ShownValue(property);
        const std::string allowed = AllowedValues(property);
        line += (allowed.empty() ? "" : "  ") + allowed + "  ";
        line += {property.isReadable() ? 'r' : '-', property.isWritable() ? 'w' : '-'};
    }
    std::printf("%*s%s%s\n", 2 * depth, "", line.c_str(), component.isVisible() ? "" : "  hidden");
    if (component.isList()) {
        for (const Component& entry : component.children()) {
            PrintTree(entry, depth + 1);
        }
    }
}

Property AsProperty(const Located& located) {
    if (!located.component.isProperty()) {
        throw Exception(located.path, kq::errNotAProperty);
    }
    return Property(located.component);
}

// There is one more piece than there are commas, and empty ones are kept: "1,,2" gives three, and
// an empty text gives a single empty piece.
std::vector<std::string> SplitAtCommas(const std::string& text) {
    std::vector<std::string> pieces(1);
    for (const char character : text) {
        character == ',' ? void(pieces.emplace_back()) : pieces.back().push_back(character);
    }
    return pieces;
}

void WriteValue(const Property& property, const std::string& value) {
    // Only a binary property takes '@' as the start of a file name; for others it is part of the
    // value.
    if (property.holdsBinary() && value.starts_with('@')) {
        std::string bytes;
        if (const auto error = kq::os::ReadRegularFile(value.substr(1), bytes, kLargestValueFile)) {
            throw std::runtime_error("cannot read " + value.substr(1) + ": " + error.message());
        }
        property.writeBinary(bytes);
    } else if (property.holdsText() || std::ranges::count(property.choices(), value) != 0) {
        property.writeText(value);
    } else {
        property.writeTexts(SplitAtCommas(value));
    }
}

/// A camera that refuses or adjusts a value does not fail the write: the property just shows what the camera has.
void MentionIfNotKept(const Located& located, const std::string& value) {
    const Property property(located.component);
    // Text, lists and values that cannot be read back are not compared.
    if (property.holdsText() || !property.isReadable() || property.valueCount() != 1) {
        return;
    }
    const std::string now = property.readText();
    const bool isChoice = std::ranges::count(property.choices(), value) != 0;
    char* end = nullptr;
    const double wanted = std::strtod(value.c_str(), &end);
    // Choices are compared as text, other values as numbers, so "0x10" matches 16. The tolerance
    // is relative and lets rounding pass: asking for 640 and getting 639 is mentioned, since 1 is
    // more than 0.00064. A value that is not entirely a number is passed over.
    if (isChoice ? now != value
                 : *end == '\0' && std::abs(PropertyF(property).read() - wanted) > 1e-6 * std::abs(wanted)) {
        std::fprintf(stderr, "kqhost: %s is %s now, not %s\n", located.path.c_str(), now.c_str(), value.c_str());
    }
}

}  // namespace

void List(const Workbench& bench) {
    constexpr const char* kRow = "%-18s %-24s %-16s %s\n";
    const std::vector<Device*> cameras = bench.Cameras();
    std::printf(kRow, "SERIAL", "PRODUCT", "ADDRESS", "STATE");
    for (const Device* camera : cameras) {
        const auto text = [camera](const char* name) { return Property(camera->entry().child(name)).readText(); };
        std::printf(kRow, camera->serial().c_str(), text("Product").c_str(), text("DeviceIPAddress").c_str(),
                    text("State").c_str());
    }
}

void Tree(const Located& start) {
    PrintTree(start.component, 0);
}

void Get(const Located& property) try {
    std::printf("%s\n", ValueText(AsProperty(property)).c_str());
} catch (const Exception& failure) {
    throw Exception(property.path, failure.code());
}

void Set(const Located& property, const std::string& value) {
    // Outside the try block, so that a path that is no property is reported as just that, without
    // the value and the allowed range.
    const Property target = AsProperty(property);
    try {
        WriteValue(target, value);
        MentionIfNotKept(property, value);
    } catch (const Exception& failure) {
        // The range is only of help when the property can be written at the moment; otherwise the
        // value was not the obstacle.
        const std::string allowed = target.isWritable() ? AllowedValues(target) : "";
        throw std::runtime_error(Exception(property.path + "=" + value, failure.code()).what() +
                                 (allowed.empty() ? "" : "\nIt takes " + allowed + "."));
    }
}

void Call(const Located& method, const std::vector<std::string>& arguments) try {
    if (!method.component.isMethod()) {
        throw Exception(method.path, kq::errNotAMethod);
    }
    const int64_t result = Method(method.component).call({arguments.begin(), arguments.end()});
    // Printed before the check, so a negative result appears among the results as well as in the
    // error.
    std::printf("%ld\n", result);
    if (result < 0) {
        // No later step runs that could ask for the reason.
        const Component reason = method.list.isValid() ? method.list.child("LastResult") : Component();
        // Thrown as a plain runtime_error, which the handler below does not catch; raising it
        // again there from the code alone would lose the LastResult text.
        throw std::runtime_error(Exception(method.path, static_cast<int>(result)).what() +
                                 (reason.isValid() ? "\nLastResult: " + Property(reason).readText() : ""));
    }
} catch (const Exception& failure) {
    throw Exception(method.path, failure.code());
}

}  // namespace kqhost
