// kqsoak [SECONDS [SEED]]: two cameras stream checkable frames while they and their clients misbehave.

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <future>
#include <iostream>
#include <span>

#include "soak/Station.h"
#include "support/Sandbox.h"

namespace kq::soak {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Resources {
    long heapKb;
    long descriptors;
    long threads;
};

Resources Measure() {
    // Listing /proc/self/fd itself opens a descriptor that is counted too. It adds the same one to
    // each measurement, so the comparison is unaffected.
    const auto entriesOf = [](const char* folder) { return std::distance(fs::directory_iterator(folder), {}); };
    const auto heap = mallinfo2();  // all zero under a sanitizer
    return {static_cast<long>((heap.uordblks + heap.hblkhd) / 1024), entriesOf("/proc/self/fd"),
            entriesOf("/proc/self/task")};
}

/// The least of the last third may not exceed the most of the first: a leak lifts the floor, noise does not.
void CheckFlat(const std::vector<Resources>& rounds, long Resources::*member, long slack, const std::string& name) {
    // Rounded up, so a single round gives 1 and both spans hold that round; 7 rounds give 3, the
    // first three and the last three. Run guarantees at least one round, without which max and min
    // would read an empty span.
    const size_t third = (rounds.size() + 2) / 3;
    const long early = std::ranges::max(std::span(rounds).first(third), {}, member).*member;
    const long late = std::ranges::min(std::span(rounds).last(third), {}, member).*member;
    std::cout << name << ": " << early << " at first, " << late << " at last\n";
    // With a slack of 2048, first values of 5000, 5400 and 5200 allow 7448. Last values of 7600,
    // 7500 and 7900 fail, as their least is 7500.
    if (late > early + slack) {
        Fail(name + " grew");
    }
}

void LogWarningsToAFile() {
    const fs::path logs = test::Sandbox::Folder() / "data/KELDORAN/kqSTRATA acquire/Logs";
    fs::create_directories(logs);
    std::ofstream(logs / "kqDebugFlags.kqd") << "<DebugWriter name='kqRedHERON' flags='1100' outputmask='100' "
                                                "outputfile='STDLOGDIR/soak' fileFormat='text'/>";
}

void Run(std::chrono::seconds duration, unsigned seed) {
    constexpr auto kRound = 5s;
    constexpr auto kLongestRound = 200s;
    LogWarningsToAFile();
    // One is reopened often; the other stays open for minutes, so that what an open camera leaks shows too.
    const unsigned odds[] = {100, 20'000};
    // Seed 1 gives the first station odds of 20'000 and the second 100; an even seed swaps them.
    // Doubling keeps the two random sequences apart and the first station's seed even, which its
    // constructor turns into restartsBlockIds.
    Station stations[] = {{"generic", "GenICam", odds[seed % 2], 2 * seed},
                          {"x", "DeviceSpecific", odds[1 - seed % 2], 2 * seed + 1}};
    Host host;
    for (Station& station : stations) {
        station.Open(host);
    }

    std::vector<Resources> rounds;
    // The time is checked between rounds, so 0 seconds still yields the one round that CheckFlat
    // needs.
    for (const auto end = Clock::now() + duration; rounds.empty() || Clock::now() < end;) {
        std::vector<std::future<void>> running;
        for (Station& station : stations) {
            running.push_back(std::async(std::launch::async, &Station::RunRound, &station, Clock::now() + kRound));
        }
        for (std::future<void>& round : running) {
            // The limit leaves room for a reopening and a wait for good frames that use up 60 s
            // each. get() passes on an exception of the round. Fail aborts at once, whereas
            // leaving the scope would block in the future's destructor until the hung thread ends.
            round.wait_for(kLongestRound) == std::future_status::ready ? round.get() : Fail("something hangs");
        }
        rounds.push_back(Measure());
    }
    // Printed before the checks, as a failing check ends the process.
    for (const Station& station : stations) {
        std::cout << station.Summary() << '\n';
    }
    CheckFlat(rounds, &Resources::heapKb, 2048, "heap in kB");
    CheckFlat(rounds, &Resources::descriptors, 1, "descriptors");
    CheckFlat(rounds, &Resources::threads, 1, "threads");
}

struct Arguments {
    unsigned seconds = 900;
    unsigned seed = 1;
};

/// Throws std::invalid_argument with what is wrong.
Arguments Parse(std::span<char*> words) {
    Arguments arguments;
    const std::pair<const char*, unsigned*> numbers[] = {{"SECONDS", &arguments.seconds}, {"SEED", &arguments.seed}};
    if (words.size() > std::size(numbers)) {
        throw std::invalid_argument(std::string("unexpected argument '") + words[std::size(numbers)] + "'");
    }
    for (size_t index = 0; index < words.size(); ++index) {
        const std::string_view word = words[index];
        if (word.starts_with('-')) {
            throw std::invalid_argument("unknown option '" + std::string(word) + "'");
        }
        const char* const last = word.data() + word.size();
        // On an error the default stays. '12x' stops at the x, so end differs from last;
        // '4294967296' is out of range for a 32-bit unsigned.
        const auto [end, error] = std::from_chars(word.data(), last, *numbers[index].second);
        if (error != std::errc() || end != last) {
            throw std::invalid_argument(std::string(numbers[index].first) + " has to be a whole number, not '" +
                                        std::string(word) + "'");
        }
    }
    return arguments;
}

}  // namespace
}  // namespace kq::soak

int main(int argc, char** argv) {
    const std::span<char*> words(argv + 1, argv + argc);
    // Looked for before Parse, which would reject both words as unknown options.
    if (std::ranges::any_of(words, [](std::string_view word) { return word == "--help" || word == "-h"; })) {
        std::cout << "Usage: kqsoak [SECONDS [SEED]]     by default 900 and 1\n"
                     "Two simulated cameras stream checkable frames while they and their clients misbehave.\n";
        return 0;
    }
    kq::soak::Arguments arguments;
    try {
        arguments = kq::soak::Parse(words);
    } catch (const std::invalid_argument& wrong) {
        std::cerr << "kqsoak: " << wrong.what() << "; try 'kqsoak --help'\n";
        return 2;
    }
    // Has to outlive Run, since the stations and Fail ask for its folder. Usage errors return
    // before it is set up.
    const kq::test::Sandbox sandbox(kq::test::Sandbox::Network::Private);
    kq::soak::Run(std::chrono::seconds(arguments.seconds), arguments.seed);
    std::cout << "passed\n";
}
