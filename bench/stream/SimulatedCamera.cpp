/*
 * Runs the simulator as a child process for the lifetime of an object. The constructor turns the
 * setup into a command line, starts the program and blocks until it prints something, so the
 * camera is up once the object exists. The destructor ends the process and waits for it, which
 * leaves no zombie.
 */
#include "bench/stream/SimulatedCamera.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>

#include "foundation/Strings.h"
#include "os/Descriptor.h"
#include "support/Sandbox.h"

namespace kq::bench {
namespace {

std::string NextSerial() {
    static int count = 0;
    return "BENCH" + std::to_string(++count);
}

std::string WriteNoise(const std::string& name, std::size_t size) {
    const std::string path = test::Sandbox::Folder() / name;
    std::ofstream file(path, std::ios::binary);
    // The generator keeps its default seed, so frames of one size have the same content in each
    // run. Each 32-bit number is cut to its low byte.
    std::generate_n(std::ostreambuf_iterator(file), size, std::mt19937());
    return path;
}

/// The program ends when the calling thread does, at the latest.
pid_t Spawn(std::vector<std::string> words, const os::Descriptor& output) {
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    const pid_t process = fork();
    if (process < 0) {
        os::ThrowSystemError("fork");
    }
    if (process == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The copy on standard output does not inherit O_CLOEXEC, so it survives execv() while the
        // pipe's own ends close.
        dup2(output.Get(), STDOUT_FILENO);
        execv(arguments[0], arguments.data());
        _exit(1);
    }
    return process;
}

}  // namespace

SimulatedCamera::SimulatedCamera(const StreamSetup& setup) : m_setup(setup), m_serial(NextSerial()) {
    // The frame rate follows from the data rate: by default 115e6 / (2448 * 2048) is about 22.9
    // frames a second.
    std::vector<std::string> words{
        test::BuildFolder() / "bin/kqcamsim",
        "--serial=" + m_serial,
        FormatString("--size=%dx%d", setup.width, setup.height),
        FormatString("--format=%s", setup.format),
        FormatString("--fps=%f", setup.bytesPerSecond / static_cast<double>(setup.FrameSize())),
        "--frames=" + WriteNoise(m_serial, setup.FrameSize())};
    if (setup.loss > 0) {
        words.push_back(FormatString("--loss=%f", setup.loss));
    }
    if (*setup.delay != '\0') {
        words.push_back(FormatString("--delay=%s", setup.delay));
    }
    if (!setup.joined) {
        words.emplace_back("--single-packets");
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        os::ThrowSystemError("pipe");
    }
    const os::Descriptor answer(ends[0]);
    // The parent's writing end is a temporary that is gone after this statement. If the child dies
    // early, read() therefore returns 0 instead of blocking.
    m_process = Spawn(std::move(words), os::Descriptor(ends[1]));
    if (char ready[16]; read(answer.Get(), ready, sizeof ready) <= 0) {
        throw std::runtime_error("kqcamsim did not start");
    }
}

SimulatedCamera::~SimulatedCamera() {
    kill(m_process, SIGTERM);
    waitpid(m_process, nullptr, 0);
}

}  // namespace kq::bench
