#include "kqhost/CommandLine.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <map>
#include <span>

namespace kqhost {
namespace {

constexpr const char* kHelp = R"(Finds GigE Vision cameras, reads and writes their properties, and captures images.

Usage:
  kqhost list                       the cameras that answer
  kqhost [-v] [-c SERIAL] STEP...   runs the steps in order on one camera;
                                    -c may be left out when there is only one;
                                    -v shows the driver's messages on standard error

Steps:
  tree [PATH]                       names, values, limits, choices and access
  get PATH                          the value; several joined by commas; binary data as hex
  set PATH=VALUE                    a number, a text or a choice's name; commas between
                                    numbers; @FILE for binary data
  call PATH [ARG]...                calls a method and prints its result
  grab [-n COUNT] [-o FILE]         captures COUNT frames (1). FILE ends in .png or .raw;
                                    # in it is the frame number, else it gets the last frame

A PATH starts below DriverData, and any tail of it will do that fits one component the step
can use: set writes what can be written, get reads a setting before its copies in the
requests. device/NAME is in the camera's entry of the device list, lib/NAME in the
library-wide list. The camera is opened by the first step that needs it.

Examples:
  kqhost grab -o picture.png
  kqhost tree Setting/Base/Camera
  kqhost set ImageDestination/PixelFormat=Mono8 grab -n 10 -o frame#.png
  kqhost -c SERIAL set device/InterfaceLayout=GenICam set ExposureTime=5000 grab -n 100
  kqhost set device/InterfaceLayout=GenICam set MirrorModeGlobal=TopDown call SaveSettingsToDefault

KQ_NETWORK_INTERFACES=eth1,eth2 narrows the network adapters that are searched.
Exit status: 0; 1 when a step or a frame failed; 2 for wrong usage.
)";

const std::map<std::string, Verb> kVerbs = {{"list", Verb::List}, {"tree", Verb::Tree}, {"get", Verb::Get},
                                            {"set", Verb::Set},   {"call", Verb::Call}, {"grab", Verb::Grab}};

using Words = std::span<const std::string>;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Takes the words in front of the next step.
Words TakeOperands(Words& words) {
    const Words operands(words.begin(), std::ranges::find_if(words, [](auto& word) { return kVerbs.contains(word); }));
    words = words.subspan(operands.size());
    return operands;
}

void ParseOptions(CLI::App& options, Words words) {
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    options.parse(reversed);
}

void ParseGrab(Step& step, Words operands) {
    CLI::App options;
    const CLI::Validator wholeNumber(
        [](const std::string& text) {
            long number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            return error == std::errc() && end == text.data() + text.size()
                       ? std::string()
                       : "has to be a whole number, not '" + text + "'";
        },
        "COUNT");
    options.add_option("-n,--count", step.frameCount)->check(wholeNumber)->check(CLI::Range(1L, LONG_MAX));
    const CLI::Option* output = options.add_option("-o,--output", step.outputFile);
    ParseOptions(options, operands);
    if (output->count() != 0 && !step.outputFile.ends_with(".png") && !step.outputFile.ends_with(".raw")) {
        throw UsageError("the file of 'grab' has to end in .png or .raw");
    }
}

Step ParseStep(const std::string& name, Words operands) {
    Step step{kVerbs.at(name)};
    if (step.verb == Verb::Grab) {
        ParseGrab(step, operands);
        return step;
    }
    const size_t allowed = step.verb == Verb::Call ? operands.size() : (step.verb == Verb::List ? 0 : 1);
    if (operands.size() > allowed) {
        throw UsageError("'" + operands[allowed] + "' is no step");
    }
    if (operands.empty()) {
        if (step.verb != Verb::List && step.verb != Verb::Tree) {
            throw UsageError("'" + name + "' needs a path");
        }
        return step;
    }
    step.path = operands[0];
    step.arguments.assign(operands.begin() + 1, operands.end());
    if (step.verb == Verb::Set) {
        const size_t equals = step.path.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw UsageError("'set' needs PATH=VALUE");
        }
        step.arguments = {step.path.substr(equals + 1)};
        step.path.resize(equals);
    }
    return step;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    CommandLine command;
    try {
        Words words = all;
        CLI::App options;
        options.add_option("-c,--camera", command.serial);
        options.add_flag("-v,--verbose", command.verbose);
        ParseOptions(options, TakeOperands(words));
        while (!words.empty()) {
            const std::string& name = words.front();
            words = words.subspan(1);
            command.steps.push_back(ParseStep(name, TakeOperands(words)));
        }
        if (command.steps.empty()) {
            std::cerr << kHelp;
            command.finished = kWrongUsage;
        }
    } catch (const CLI::CallForHelp&) {
        std::cout << kHelp;
        command.finished = kSuccess;
    } catch (const std::runtime_error& error) {
        std::cerr << "kqhost: " << error.what() << "; try 'kqhost --help'\n";
        command.finished = kWrongUsage;
    }
    return command;
}

}  // namespace kqhost
