#include "redheron/standard/RedHERONSFunc.h"

#include "foundation/Network.h"
#include "gige/Failures.h"
#include "processing/Entries.h"

namespace kq {
namespace {

constexpr Choice kTriggerModes[] = {{"OnRisingEdge", ctmOnRisingEdge},
                                    {"OnFallingEdge", ctmOnFallingEdge},
                                    {"OnHighExpose", ctmOnHighExpose},
                                    {"OnLowExpose", ctmOnLowExpose}};

constexpr struct {
    const char* name;
    int64_t selectorValue;
    const char* doc;
} kInputs[] = {
    {"Line1", 0, "This is pin 7 of the 12 pin connector"},
    {"Line3", 2, "This is pin 9 of the 12 pin connector"},
};

constexpr struct {
    CRedHERONSFunc::FlashFileType type;
    uint32_t firstSector;
    uint32_t sectorCount;
} kFlashAreas[] = {
    {CRedHERONSFunc::FlashFileType::Description, 0x41280000, 3},
    {CRedHERONSFunc::FlashFileType::FPGA, 0x41300000, 24},
};

/// What a colour camera sends when that format is wanted: some it makes itself, and for the others its mosaic.
RawFormat RawFormatFor(TBufferPixelFormat wanted) {
    switch (wanted) {
    case ibpfAuto:
    case ibpfRaw:
    case ibpfRGBx888Packed:
    case ibpfRGBx888Planar:
    case ibpfRGB101010Packed:
    case ibpfRGB121212Packed:
    case ibpfRGB141414Packed:
    case ibpfRGB161616Packed:
        return RawFormat::Bayer;
    case ibpfYUV422Packed:
    case ibpfYUV422Planar:
    case ibpfYUV422_UYVYPacked:
        return RawFormat::YUV;
    case ibpfRGB888Packed:
    case ibpfBGR888Packed:
        return RawFormat::RGB;
    default:
        return RawFormat::Mono;
    }
}

}  // namespace

void CRedHERONSFunc::CreateBaseCustom(ComponentRef camera) {
    RegisterOffset_pcProperty(camera);
    OfferDeviceAutoControl(camera);
    RegisterPartialScanModeProperty(camera);
    RegisterSharpnessProperty(camera);
    // The clock is fixed: the property has one choice, and is never written to the camera.
    if (const GenApi::CIntegerPtr pClock = NodeMap().GetNode("AcquisitionPixelClock"); GenApi::IsReadable(pClock)) {
        const int32_t clock = ToInt32(pClock->GetValue());
        RegisterPixelClockProperty(camera, pClock, AccessFlags(GenApi::IsWritable(pClock)))
            .AddDictEntry(std::to_string(clock), clock)
            .WriteInt(clock);
    } else {
        WarnUnsupported("kq::CRedHERONSFunc::CreateBaseCustom", "PixelClock_KHz");
    }
    const ComponentRef triggerMode = RegisterTriggerFeatures(camera, false, false);
    if (Nodes().SupportsTrigger()) {
        AddChoices(triggerMode, kTriggerModes);
    }
    RegisterAcquisitionFrameRateProperty(camera);
}

void CRedHERONSFunc::UpdateTriggerPropertyFlags(ComponentRef camera) const {
    const auto isOff = [camera](CameraEntry entry) { return camera.ChildAt(entry).ReadInt() == 0; };
    ShowIfPresent(camera.ChildAt(CameraEntry::FrameRate), isOff(CameraEntry::TriggerMode) &&
                                                              isOff(CameraEntry::PartialScanMode) &&
                                                              isOff(CameraEntry::BinningMode));
}

void CRedHERONSFunc::WriteTriggerSourceValue(ComponentRef source, const IOLineInfo& line) const {
    source.WriteInt64(line.selectorValue);
}

/// The hardware can neither report the level of an input nor set that of the output.
void CRedHERONSFunc::CreateIOSubSystem() {
    CreateIOLists();
    DigitalOutputs().SetVisibility(Visibility::Expert);
    for (const auto& [name, selectorValue, doc] : kInputs) {
        AddInputPin({.name = name, .selectorValue = selectorValue, .kind = LineKind::Input}).SetDocString(doc);
    }
    const IOLineInfo output{.name = "Line2",
                            .selectorValue = 1,
                            .kind = LineKind::Output,
                            .offSource = IO().SourceValue("Off"),
                            .exposureActiveSource = IO().SourceValue("ExposureActive")};
    const ComponentRef pin = AddOutputPin(output, /*modeWritable=*/true, /*stateWritable=*/false);
    pin.ChildAt(OutputPinEntry::Mode).AddDictEntry("InternalVD", OutputMode::InternalVD);
    AddInverter(pin);
    AttachOutputsHandler("RedHERONSDigitalOutputsChangedStub@i");
}

RawFormat CRedHERONSFunc::GetRawFormat(ComponentRef setting) try {
    if (!GenApi::IsWritable(StandardFeatures().pixelFormat)) {
        return GetRawFormatFromGigEPixelFormat();
    }
    const ComponentRef list = setting.EntryAt(SettingEntry::ImageDestination);
    const ComponentRef destination = list ? list.ChildAt(ImageDestinationEntry::PixelFormat) : ComponentRef();
    if (!destination) {
        return RawFormat::Unknown;
    }
    if (DeviceBayerParity() == bmpUndefined) {
        return RawFormat::Mono;
    }
    const auto transfer = CameraListOf(setting).ChildAt(CameraEntry::PixelFormat).ReadEnum<TBufferPixelFormat>();
    return RawFormatFor(transfer != ibpfAuto ? transfer
                                             : ToBufferFormat(destination.ReadEnum<TDestinationPixelFormat>()));
} catch (...) {
    LogCurrentFailure(Logger(), "kq::CRedHERONSFunc::GetRawFormat", {"", "."});
    return RawFormat::Unknown;
}

std::vector<uint32_t> CRedHERONSFunc::GetFlashSectorTable(FlashFileType type) {
    std::vector<uint32_t> sectors;
    for (const auto& area : kFlashAreas) {
        for (uint32_t index = 0; area.type == type && index < area.sectorCount; ++index) {
            sectors.push_back(area.firstSector + index * kFlashSectorSize);
        }
    }
    return sectors;
}

int CRedHERONSFunc::ExecuteSaveCommandAndWait(uint32_t address, uint32_t value) {
    const bool wasListening = EnableErrorListener(false);
    const uint32_t word = htonl(value);
    size_t size = sizeof word;
    const GenTL::GC_ERROR status = Producer().pGCWritePort_(Port().GetHandle(), address, &word, &size);
    if (status != GenTL::GC_ERR_SUCCESS && status != GenTL::GC_ERR_TIMEOUT) {  // it may restart without answering
        EnableErrorListener(wasListening);
        return status;
    }
    return WaitForDeviceAfterReset();
}

}  // namespace kq
