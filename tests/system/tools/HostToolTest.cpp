/*
 * Runs the kqhost command line, and at the end the capture example, against simulated cameras and
 * judges them from outside: by exit status, standard output, standard error and the files they
 * leave. A test adds its cameras and prepares the surroundings first, such as the driver's
 * configuration, the producer search path or files in the sandbox, because the command finds them
 * as it starts. Many tests walk a table of cases, running a fresh process for each row. Helpers
 * decode PNG files, count messages and cut a camera's power in the middle of a grab.
 */
#include <png.h>

#include <fstream>
#include <future>

#include "support/Shell.h"
#include "system/SystemTest.h"
#include "system/UnfitFiles.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

using HostTool = SystemTest;

// Reads a PNG file with libpng's simplified interface. Sample has to fit the format: uint16_t for
// a linear format, uint8_t for the others.
template <typename Sample>
std::vector<Sample> ReadPng(const std::string& name, png_uint_32 format) {
    // libpng wants the version set and the rest of the structure zeroed, which the designated
    // initializer does.
    png_image image{.version = PNG_IMAGE_VERSION};
    EXPECT_TRUE(png_image_begin_read_from_file(&image, (Sandbox::Folder() / name).c_str()));
    // After the first call, format describes the file itself. It is left as it is, so the second
    // call converts nothing and the test sees the stored samples.
    EXPECT_EQ(image.format, format);
    // PNG_IMAGE_SIZE counts bytes: a 2x1 picture of 16-bit grey has 4 bytes and thus 2 samples.
    std::vector<Sample> samples(PNG_IMAGE_SIZE(image) / sizeof(Sample));
    // A row stride of 0 means rows without padding, and a background is not needed without an
    // alpha channel to remove.
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr));
    return samples;
}

size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    // The search goes on one character after the last match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// One command line carries many steps, and their output has to appear in the same order. The
// settings also have to hold for the steps that follow.
TEST_F(HostTool, StepsRunInOrderOnTheChosenCamera) {
    AddCamera({.identity = {.serial = "ONE"}});
    sim::Camera& camera = AddCamera({.identity = {.serial = "TWO"}, .width = 64, .height = 2, .format = "Mono8"});
    // 32 * 2 bytes, not 64 * 2: the command halves the width before it grabs, and Mono8 takes one
    // byte per pixel.
    const sim::Bytes frame = Noise(32 * 2, 1);
    camera.Serve({frame});
    EXPECT_THAT(RunCommand("kqhost list").output, testing::AllOf(HasSubstr("\nONE "), HasSubstr("\nTWO ")));
    // With two cameras present the tool must not pick one on its own.
    EXPECT_THAT(RunCommand("kqhost grab").errors, HasSubstr("choose one with -c"));

    // The pattern file holds three bytes, 'a', NUL and 'b', and @pattern passes its content as the
    // value. The zero byte in the middle shows that the value is not cut off like a C string. In
    // the grab's file name, # stands for the frame number.
    const CommandResult result = RunCommand(
        "printf 'a\\0b' >pattern && kqhost -c TWO set device/InterfaceLayout=GenICam set "
        "device/AcquisitionStartStopBehaviour=User "
        "set ImageFormatControl/Width=32 get ImageFormatControl/Width set MemoryInitPattern=@pattern get "
        "MemoryInitPattern "
        "call ImageRequestReset 0 0 grab -n 12 -o 'frame#.raw' get Statistics/FrameCount");
    EXPECT_EQ(result.status, 0) << result.errors;
    // 32 is the width read back, 610062 the three pattern bytes in hexadecimal, and 0 the result
    // of the method call.
    EXPECT_THAT(result.output, StartsWith("32\n610062\n0\n12 frames, 0 failed, "));
    EXPECT_THAT(result.output, testing::EndsWith("MB/s\n12\n"));
    // The twelfth file exists under its number and holds exactly the bytes that the camera served.
    EXPECT_EQ(ReadWholeFile(Sandbox::Folder() / "frame12.raw"), std::string(frame.begin(), frame.end()));
    EXPECT_FALSE(camera.IsControlled());
}

// A normal run has to leave standard error empty, so that a script can take any text there as a
// sign of trouble.
TEST_F(HostTool, AllIsWellWithoutAWordOnStandardError) {
    // Neither a flags file nor the environment variable may ask for driver output here, since it
    // would end up in the text that is checked.
    std::filesystem::remove(DataFolder() / "Logs/kqDebugFlags.kqd");
    unsetenv("KQ_DEBUG_OUTPUT");  // as a user runs it
    AddCamera({.width = 64, .height = 48});
    // Joined by &&, so a status of 0 covers both commands.
    const CommandResult result = RunCommand("kqhost list && kqhost get ImageFormatControl/Width grab");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_THAT(result.output, testing::EndsWith("MB/s\n"));
}

// The driver's log file, or its list of log files, is replaced by things unfit for the purpose.
// The search must still find the camera, without hanging, without using much memory and without
// damaging what lies there.
TEST_F(HostTool, AnUnfitLogFileOrLogListLeavesLoggingToTheOtherChannels) {
    namespace fs = std::filesystem;
    AddCamera({.identity = {.serial = "LOGGED"}, .width = 64, .height = 48});
    m_manager.emplace();  // a logger that lives on, so that the list is read rather than started afresh
    struct Target {
        const char* name;
        const char* format;
        const char* warning;  ///< given once by each logger that cannot use the file
    };
    // The text format writes to k.txt itself, and clearFile='0' keeps its earlier content. The
    // kqlog format also keeps files.kqloglist, which is the target of the second row.
    const Target targets[] = {
        {"k.txt", "fileFormat='text' clearFile='0'", "Can't create file"},
        {"files.kqloglist", "fileFormat='kqlog'", "log file list("},
    };
    // The yardstick for memory: a driver that read a huge file as a whole would exceed it by far.
    const long usual = RunCommand("kqhost list").peakMemoryKiB;
    for (const auto& [name, format, warning] : targets) {
        // The temporary stream closes at the end of the statement, so the flags are on disk before
        // a command reads them.
        std::ofstream(DataFolder() / "Logs/kqDebugFlags.kqd")
            << "<DebugWriterList><DebugWriter name='kqRedHERON' flags='1100' outputmask='110' "
               "outputfile='STDLOGDIR/k' "
            << format << "/></DebugWriterList>";
        const fs::path path = DataFolder() / "Logs" / name;
        for (const Unfit& unfit : kUnfitFiles) {
            SCOPED_TRACE(std::string(name) + " is " + unfit.kind);
            // Clears away the previous kind, since each one is made afresh at the same path.
            fs::remove(path);
            unfit.make(path);
            // A description from before the run, to show afterwards whether the driver touched the
            // file.
            const std::string before = Describe(path);
            // A driver that blocked on the file would hang the test. The kill after 20 seconds
            // turns that into a failed status.
            const CommandResult result = RunCommand("timeout -s KILL 20 kqhost -v list");
            EXPECT_EQ(result.status, 0);
            EXPECT_THAT(result.output, HasSubstr("\nLOGGED "));
            EXPECT_LT(result.peakMemoryKiB - usual, kMostGrowthKiB);
            const bool continued = unfit.plain && name == targets[0].name;  // a huge log goes on at its end
            if (!continued) {
                EXPECT_EQ(Describe(path), before);
            }
            const size_t warnings = Occurrences(result.errors, warning);
            // More than one logger may connect during a run, so the bound is one warning for each
            // connection, not one in total.
            EXPECT_LE(warnings, Occurrences(result.errors, "connected to logger")) << result.errors;
            if (!unfit.looksRegular) {
                // At least one warning is demanded just for kinds that do not look like a regular
                // file; for the others its absence is accepted.
                EXPECT_GE(warnings, 1U);
            }
        }
        // Leaves nothing unfit behind for the next target.
        fs::remove(path);
    }
}

TEST_F(HostTool, TreeLeavesOutLimitsThatAreNone) {
    AddCamera({.width = 64, .height = 48});
    const CommandResult result = RunCommand("kqhost tree lib");
    EXPECT_EQ(result.status, 0) << result.errors;
    // The line break right after the access rights proves that no range is printed. The mask is
    // that of the loopback network, 255.0.0.0.
    EXPECT_THAT(result.output, HasSubstr("GevInterfaceSubnetMask = 0xff000000  r-\n"));
    // The counterpart: a property with real limits shows them between its value and its access
    // rights.
    EXPECT_THAT(RunCommand("kqhost tree System").output, HasSubstr("RequestCount = 10  [1 .. 32767]  rw\n"));
}

// A picture file has to hold what the camera sent, whatever bit depth or channel order lies in
// between.
TEST_F(HostTool, PicturesHoldTheCamerasSamples) {
    // Mono12 keeps each sample in two bytes, low byte first: 01 00 is 0x001 and FF 0F is 0xFFF.
    AddCamera({.identity = {.serial = "DEEP"}, .width = 2, .height = 1, .format = "Mono12"})
        .Serve({{0x01, 0x00, 0xFF, 0x0F}});
    AddCamera({.identity = {.serial = "RGB"}, .width = 2, .height = 1, .format = "RGB8Packed"})
        .Serve({{1, 2, 3, 4, 5, 6}});
    ASSERT_EQ(RunCommand("kqhost -c DEEP grab -o deep.png").status, 0);
    // The 12 bits move up by 4 to fill 16, so 0x001 becomes 0x0010 and 0xFFF becomes 0xFFF0.
    EXPECT_THAT(ReadPng<uint16_t>("deep.png", PNG_FORMAT_LINEAR_Y), ElementsAre(0x0010, 0xFFF0));
    // These formats differ in channel order, padding and planes, yet the PNG has to come out as
    // the same RGB samples 1 to 6.
    for (const std::string format : {"RGB888Packed", "BGR888Packed", "RGBx888Packed", "RGBx888Planar"}) {
        ASSERT_EQ(RunCommand("kqhost -c RGB set ImageDestination/PixelFormat=" + format + " grab -o rgb.png").status,
                  0);
        EXPECT_THAT(ReadPng<uint8_t>("rgb.png", PNG_FORMAT_RGB), ElementsAre(1, 2, 3, 4, 5, 6)) << format;
    }
}

// Checks that a message names the cause and, where possible, the way out: the permitted range, the
// full paths to choose from or the help option.
TEST_F(HostTool, FailuresSayWhatToDoNext) {
    // Has to run before the camera is added.
    EXPECT_THAT(RunCommand("kqhost list").errors, HasSubstr("no camera found; searched lo (127.0.0.1)"));
    sim::Camera& camera = AddCamera({.width = 64, .height = 48});
    // Status 1 means that a step failed when it ran, and 2 that the command line itself was not
    // understood, as with a file type that is not supported or a count of 0.
    const struct {
        const char* arguments;
        int status;
        const char* message;
    } cases[] = {
        {"set RequestCount=0", 1, "System/RequestCount=0: errValTooSmall (-2018)\nIt takes [1 .. 32767]."},
        {"set ImageDestination/PixelFormat=Sepia", 1, "It takes {Auto, Raw, Mono8, "},
        {"set FrameCount=1 grab", 1, "errNoWriteRights"},
        {"get PixelFormat", 1, "could be\n  ImagingSubsystem/Setting/Base/Camera/ImageFormatControl/PixelFormat\n"},
        {"get Nothing", 1, "Nothing: errComponentNotFound"},
        {"call ImageRequestUnlock@ii 0", 1, "errRequestNotLocked"},
        {"call ImageRequestUnlock", 1, "errWrongParamCount"},
        {"grab -o missing/folder.raw", 1, "cannot write missing/folder.raw"},
        {"set TriggerMode=On set ImageRequestTimeout_ms=1 grab", 1, "frame 1: Timeout"},
        {"grab -o picture.jpg", 2, ".png or .raw"},
        {"grab -o ''", 2, "kqhost: the file of 'grab' has to end in .png or .raw; try 'kqhost --help'\n"},
        {"grab -n 0", 2, "--help"},
        {"set Width", 2, "PATH=VALUE"},
    };
    for (const auto& expected : cases) {
        const CommandResult result = RunCommand(std::string("kqhost ") + expected.arguments);
        EXPECT_EQ(result.status, expected.status) << expected.arguments;
        EXPECT_THAT(result.errors, HasSubstr(expected.message));
    }
    // Another party takes control of the camera, so the tool cannot open it. Its own explanation
    // comes first, and the driver's wording follows on a separate line.
    Occupy(camera, gev::PrivilegeBit::Control);
    EXPECT_THAT(RunCommand("kqhost grab").errors,
                testing::AllOf(HasSubstr("Another program controls the camera"),
                               HasSubstr("\nThe driver says: DriverInit(Common/kqRedHERONCAPI: ")));
    // This is the second camera in the test, so the command has to choose it by its serial number.
    const std::string serial = AddCamera({.model = "p"}).Serial();
    EXPECT_THAT(RunCommand("kqhost -c " + serial + " call System/FileExchange/DoFileUpload@i").errors,
                HasSubstr("LastResult: No file selected for uploading"));
}

// A short name such as Width occurs in several places of the tree. The tool has to settle on the
// camera's own setting, and ask when two settings are equally likely.
TEST_F(HostTool, TheUsualNamesChooseTheCamerasSettingOverItsCopies) {
    AddCamera({.width = 64, .height = 48, .format = "Mono8"});
    // The layout decides where the camera's features lie: directly below Camera, or below
    // Camera/GenICam.
    const std::string generic = "ImagingSubsystem/Setting/Base/Camera/ImageFormatControl/";
    const std::string genicam = "ImagingSubsystem/Setting/Base/Camera/GenICam/ImageFormatControl/";
    const std::string destination = "ImagingSubsystem/Setting/Base/ImageDestination/PixelFormat";
    // Rows without errors expect success. The default lets them leave the last field out.
    const struct {
        const char* layout;
        std::string steps;
        std::string output;  ///< or, when empty, the end of standard error
        std::string errors = {};
    } cases[] = {
        {"Generic", "set Width=32 get " + generic + "Width get Width", "32\n32\n"},
        {"GenICam", "set Width=32 get " + genicam + "Width get Width", "32\n32\n"},
        {"Generic", "set Height=24 get " + generic + "Height get Height", "24\n24\n"},
        {"GenICam", "set Height=24 get " + genicam + "Height get Height", "24\n24\n"},
        {"Generic", "set ExposureTime=5000 get ExposureTime", "5000.000\n"},
        {"GenICam", "set ExposureTime=5000 get ExposureTime", "5000.000\n"},
        // The camera's format and the one delivered are both settings; the requests' copies are left out.
        {"Generic", "set PixelFormat=Mono8", "",
         "PixelFormat is ambiguous; it could be\n  " + generic + "PixelFormat\n  " + destination + "\n"},
        {"GenICam", "get PixelFormat", "",
         "PixelFormat is ambiguous; it could be\n  " + genicam + "PixelFormat\n  " + destination + "\n"},
        {"GenICam", "set ImageFormatControl/PixelFormat=Mono8 get ImageFormatControl/PixelFormat", "Mono8\n"},
        // Read-only copies alone are still found, and a write to them fails for what it is.
        {"GenICam", "get 'Entry 0/Image/Width'", "0\n"},
        {"GenICam", "set 'Entry 0/Image/Width=5'", "", "errNoWriteRights"},
    };
    for (const auto& [layout, steps, output, errors] : cases) {
        SCOPED_TRACE(std::string(layout) + ": " + steps);
        // The layout is set as the first step, because the names in the later steps are looked up
        // in the tree that it produces.
        const CommandResult result =
            RunCommand("kqhost set device/InterfaceLayout=" + std::string(layout) + " " + steps);
        EXPECT_EQ(result.status, errors.empty() ? 0 : 1) << result.errors;
        EXPECT_EQ(result.output, output);
        // An empty expectation matches any text, so the next line adds that standard error is
        // empty exactly when no error is expected.
        EXPECT_THAT(result.errors, HasSubstr(errors));
        EXPECT_EQ(result.errors.empty(), errors.empty());
    }
}

// Before a camera can be found, the configuration has to be read and a producer loaded. A failure
// in either must be reported as such, and not as an absent camera.
TEST_F(HostTool, AFailureToSearchIsNamedForItsCauseWithOrWithoutTheLog) {
    const std::string configuration = (DataFolder() / "features.xml").string();
    const auto write = [&](const std::string& text) { std::ofstream(configuration) << text; };
    // The opening part of a valid configuration. A row adds the producer's name and the closing
    // tags.
    const std::string producer =
        "<PropList><PropList name='kqRedHERON'><Property name='CustomCTIFileName' "
        "type='string'>";
    // The first row breaks off inside a tag on its third line, the second is well-formed but has
    // the wrong root, the next two name unusable producers, and the last has no file and simply no
    // camera.
    const struct {
        std::string file;  ///< features.xml, or none when empty
        const char* path;  ///< GENICAM_GENTL64_PATH below the build folder
        std::string headline;
        const char* hint;
    } cases[] = {
        {"<PropList>\n<PropList name='kqRedHERON'>\n<Property name='CustomCTI", "",
         "the driver's configuration file cannot be read: " + configuration + ": line 3: unclosed token.",
         "Mend the file or move it away"},
        {"<Settings/>", "",
         "the driver's configuration file cannot be read: " + configuration + ": it is no list of properties.",
         "Mend the file or move it away"},
        {producer + "missing.cti</Property></PropList></PropList>", "",
         "the GenTL producer could not be loaded: missing.cti: cannot open shared object file: No such file or "
         "directory.",
         "Check CustomCTIFileName"},
        {producer + "IncompleteProducer.cti</Property></PropList></PropList>", "test-producers",
         "the GenTL producer could not be used: The symbol TLGetInterfaceInfo couldn't be found in "
         "IncompleteProducer.cti (" +
             (BuildFolder() / "test-producers/IncompleteProducer.cti").string() + ").",
         "Check CustomCTIFileName"},
        {"", "", "no camera found; searched lo (127.0.0.1).", "Check the camera's power and cable"},
    };
    for (const auto& [file, path, headline, hint] : cases) {
        // Removes the file of the previous row, so that a row without one really runs without it.
        std::filesystem::remove(configuration);
        if (!file.empty()) {
            write(file);
        }
        // An empty path stands for the build folder itself.
        setenv("GENICAM_GENTL64_PATH", (BuildFolder() / path).c_str(), 1);
        for (const std::string options : {"", "-v "}) {
            SCOPED_TRACE(options + headline);
            const CommandResult result = RunCommand("kqhost " + options + "list");
            EXPECT_EQ(result.status, 1);
            EXPECT_THAT(result.errors, HasSubstr("kqhost: " + headline + "\n"));
            // Without the log, the driver's own line stands in place of the hint.
            EXPECT_EQ(result.errors.find(hint) != std::string::npos, !options.empty() || file.empty());
        }
    }
}

// Without -v the tool still passes on the driver's own reason, here a symbol that the producer
// does not export.
TEST_F(HostTool, AFailureNamesTheDriversOwnReason) {
    Configure("<Property name='CustomCTIFileName' type='string'>IncompleteProducer.cti</Property>");
    setenv("GENICAM_GENTL64_PATH", (BuildFolder() / "test-producers").c_str(), 1);
    const CommandResult result = RunCommand("kqhost list");
    EXPECT_EQ(result.status, 1);
    // The usual advice for a camera that is not found would mislead here, so it must not appear.
    EXPECT_THAT(result.errors, testing::AllOf(HasSubstr("\nThe driver says: DriverEnum("),
                                              HasSubstr("Exception handled: The symbol TLGetInterfaceInfo couldn't be "
                                                        "found in IncompleteProducer.cti/-2109.\n"),
                                              testing::Not(HasSubstr("power and cable"))));
}

TEST_F(HostTool, AProducerThatCannotBeLoadedIsNamedWithTheLoadersReason) {
    const std::string folder = Sandbox::Folder();
    setenv("GENICAM_GENTL64_PATH", folder.c_str(), 1);
    // Opening the stream is enough to create the file, which stays empty.
    std::ofstream(folder + "/empty.cti");
    std::ofstream(folder + "/text.cti") << "not a library\n";
    const sim::Bytes noise = Noise(4096, 3);
    std::ofstream(folder + "/random.cti") << std::string(noise.begin(), noise.end());
    // The text has 14 bytes, less than an ELF header, and so counts as too short like the empty
    // file. The 4096 bytes of noise are long enough and fail on their content instead.
    const struct {
        const char* file;
        std::string reason;
    } cases[] = {
        {"empty.cti", folder + "/empty.cti: file too short"},
        {"text.cti", folder + "/text.cti: file too short"},
        {"random.cti", folder + "/random.cti: invalid ELF header"},
        {"missing.cti", "missing.cti: cannot open shared object file: No such file or directory"},
    };
    for (const auto& [file, reason] : cases) {
        Configure(std::string("<Property name='CustomCTIFileName' type='string'>") + file + "</Property>");
        const CommandResult result = RunCommand("kqhost list");
        EXPECT_EQ(result.status, 1);
        // The first line gives the loader's reason, which tells a damaged file from an absent one.
        EXPECT_THAT(result.errors, StartsWith("kqhost: the GenTL producer could not be loaded: " + reason +
                                              ".\nThe driver says: DriverEnum("));
        // The driver's own words are the same for all four rows, even where the file exists, which
        // is why the loader's reason has to stand ahead of them.
        EXPECT_THAT(result.errors, testing::EndsWith("): Exception handled: Dynamic Library " + std::string(file) +
                                                     " not found on the system/-2125.\n"));
    }
}

// A broken producer on the search path must not stop the search: the tool goes on to one that
// loads, and the log says which were passed over and why.
TEST_F(HostTool, AProducerOnTheSearchPathThatDoesNotLoadIsNamedInTheVerboseLog) {
    AddCamera({.identity = {.serial = "BESIDE"}, .width = 64, .height = 48});
    const std::string text = Sandbox::Folder() / "text";
    const std::string noise = Sandbox::Folder() / "noise";
    const std::string empty = Sandbox::Folder() / "empty";  // without the file, which is no candidate skipped
    for (const std::string& folder : {text, noise, empty}) {
        std::filesystem::create_directories(folder);
    }
    std::ofstream(text + "/kqTLIClientGigE.cti") << "not a library\n";
    const sim::Bytes bytes = Noise(4096, 5);
    std::ofstream(noise + "/kqTLIClientGigE.cti") << std::string(bytes.begin(), bytes.end());
    // The separators are mixed on purpose: the two warnings below can both appear only if ':' and
    // ';' each split the path.
    setenv("GENICAM_GENTL64_PATH", (empty + ":" + text + ";" + noise).c_str(), 1);

    const CommandResult result = RunCommand("kqhost -v list");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_THAT(result.output, HasSubstr("\nBESIDE "));
    const std::string skipped = "kq::GenTLProducerAdapter::Load: WARNING!!! Skipped the GenTL producer ";
    // As in the test above, 14 bytes are too short for a library, and the noise has no valid
    // header.
    EXPECT_THAT(result.errors, testing::AllOf(HasSubstr(skipped + text + "/kqTLIClientGigE.cti: " + text +
                                                        "/kqTLIClientGigE.cti: file too short.\n"),
                                              HasSubstr(skipped + noise + "/kqTLIClientGigE.cti: " + noise +
                                                        "/kqTLIClientGigE.cti: invalid ELF header.\n"),
                                              testing::Not(HasSubstr(skipped + empty)),
                                              testing::ContainsRegex("WARNING!!! Using the GenTL producer /[^ ]*/lib/"
                                                                     "kqTLIClientGigE.cti instead.\n")));
}

// A property whose type is not the expected one must be ignored, not converted.
TEST_F(HostTool, ASettingOfTheWrongTypeCountsAsAbsent) {
    const std::string serial = AddCamera({.model = "x"}).Serial();
    // The second and third rows differ in the type alone: as a string, the 1 has no effect; as an
    // int, it makes the method appear.
    const struct {
        const char* settings;
        bool offered;  ///< SetSerialAndType@iss
    } cases[] = {
        {"<Property name='CustomCTIFileName' type='int'>5</Property>", false},
        {"<Property name='RegisterSetSerialAndTypeFunction' type='string'>1</Property>", false},
        {"<Property name='RegisterSetSerialAndTypeFunction' type='int'>1</Property>", true},
    };
    for (const auto& [settings, offered] : cases) {
        SCOPED_TRACE(settings);
        Configure(settings);
        const CommandResult result = RunCommand("kqhost tree device");
        // For the first row this shows that 5 was not taken for the name of a producer, as the
        // search would then have failed.
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.output.find("SetSerialAndType@iss") != std::string::npos, offered);
    }
}

TEST_F(HostTool, VerboseShowsEveryMessageOfTheDriverAndWritesNoFile) {
    const auto logs = DataFolder() / "Logs";
    // The folder is gone before the run, so its presence afterwards could only come from the
    // command.
    std::filesystem::remove_all(logs);
    AddCamera({.width = 64, .height = 48});
    const CommandResult result = RunCommand("kqhost -v list");
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.errors, testing::AllOf(HasSubstr("}: LogMsgWriter::logCurrentConfiguration: Process "),
                                              HasSubstr("}: LogMsgWriter::logCurrentConfiguration: output set to ")));
    EXPECT_EQ(Occurrences(result.errors, "WARNING!!! Debug file "), 1U) << result.errors;  // the usual case
    // With -v the messages go to standard error, and a log file must neither be announced nor
    // created.
    EXPECT_THAT(result.errors, testing::Not(HasSubstr("is using log file ")));
    EXPECT_FALSE(std::filesystem::exists(logs));
}

TEST_F(HostTool, InterruptClosesTheCamera) {
    // The long heartbeat keeps control from lapsing by itself during the test. If the camera is
    // free at the end, the tool has released it.
    const sim::Camera& camera = AddCamera({.width = 64, .height = 48, .heartbeatTimeoutMs = 60'000});
    // The shell starts the grab in the background and waits for its first file. kill -0 sends no
    // signal and merely tells whether the process still exists, so an early failure ends the loop.
    // The final wait hands on the exit status of the grab.
    const CommandResult result = RunCommand(
        "kqhost grab -n 3000 -o 'f#.raw' & until [ -e f1.raw ] || ! kill -0 $!; do sleep 0.01; done; kill -INT $!; "
        "wait $!");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.errors, HasSubstr("interrupted"));
    EXPECT_FALSE(camera.IsControlled());
    EXPECT_FALSE(camera.IsAcquiring());
}

/// Runs `command` and switches the camera off for `downtime` once the grab has written its first frame.
CommandResult RunThroughPowerCycle(sim::Camera& camera, const std::string& command,
                                   std::chrono::milliseconds downtime) {
    // The command has to write its frames as 'f#.raw', as the first of them is the signal to cut
    // the power.
    const auto first = Sandbox::Folder() / "f1.raw";
    // A file left by an earlier run would give the signal too soon.
    std::filesystem::remove(first);
    // The command needs its own thread, since this one has to watch for the file and switch the
    // camera meanwhile.
    auto run = std::async(std::launch::async, [&] { return RunCommand(command); });
    // Waiting for zero seconds asks for the state without blocking.
    const auto ended = [&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // Also stops when the command has ended, so that a grab that fails early does not use up the
    // whole wait.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(first) || ended(); }));
    camera.PowerCycle(downtime);
    return run.get();
}

TEST_F(HostTool, AGrabSaysOnceThatItsCameraWasLostAndGoesOnWhenItIsBack) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 48, .fps = 100});
    // The request time-out is also the time that the tool waits for the camera. 30000 ms leave
    // ample room for an outage of 300 ms, and 100 frames at 100 per second keep the grab running
    // for about a second, so that the cut falls into it.
    const CommandResult result = RunThroughPowerCycle(
        camera, "kqhost set ImageRequestTimeout_ms=30000 grab -n 100 -o 'f#.raw'", std::chrono::milliseconds(300));
    EXPECT_EQ(result.status, 0) << result.errors;
    // Requests aborted by the outage are made up for and do not count as failed frames.
    EXPECT_THAT(result.output, StartsWith("100 frames, 0 failed, "));
    // The expression has to match the whole text, so it also proves that the loss and the return
    // are each reported once and that nothing else is printed.
    EXPECT_THAT(result.errors,
                testing::MatchesRegex("kqhost: the camera was lost; waiting 30000 ms for it to come back\n"
                                      "kqhost: while the camera was away: Request aborted \\([0-9]+ times\\)\n"
                                      "kqhost: the camera is back\n"));
    // The numbering carries on across the outage up to the last frame.
    EXPECT_TRUE(std::filesystem::exists(Sandbox::Folder() / "f100.raw"));
}

TEST_F(HostTool, AGrabWhoseCameraStaysAwayEndsWithTheLoss) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 48, .fps = 100});
    // An hour of downtime far outlasts the 500 ms that the tool waits, and 1000 frames at 100 per
    // second would take about 10 seconds, so the grab cannot finish before the cut.
    const CommandResult result = RunThroughPowerCycle(
        camera, "kqhost set ImageRequestTimeout_ms=500 grab -n 1000 -o 'f#.raw'", std::chrono::hours(1));
    EXPECT_EQ(result.status, 1);
    // A request whose time-out ran out before the silent camera was known to be lost says so, even when it comes back
    // after the loss was seen. One that was queued as the loss closed the stream was not processed, and it may overtake
    // the others on the way back.
    EXPECT_THAT(result.errors,
                testing::MatchesRegex("(kqhost: frames [0-9]+ to [0-9]+: Timeout \\([0-9]+ times\\)\n)?"
                                      "kqhost: the camera was lost; waiting 500 ms for it to come back\n"
                                      "(kqhost: while the camera was away: (Timeout|Request aborted|"
                                      "The request couldn't be processed\\(internal error\\)) "
                                      "\\([0-9]+ times\\)\n)*"
                                      "kqhost: grab: the camera was lost, and is not back after 500 ms\n"));
}

TEST_F(HostTool, ExampleClientCaptures) {
    // 8 x 2 pixels of one byte make 16 bytes, all with the value 7 that the example prints for its
    // first pixel.
    AddCamera({.width = 8, .height = 2, .format = "Mono8", .fps = 200}).Serve({sim::Bytes(16, 7)});
    const CommandResult result = RunCommand("capture");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_THAT(result.output, StartsWith("8x2, first pixel 7\n"));
}

}  // namespace
}  // namespace kq::test
