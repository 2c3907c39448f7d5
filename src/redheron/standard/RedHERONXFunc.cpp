#include "redheron/standard/RedHERONXFunc.h"

#include "gige/Failures.h"
#include "gige/GigEPixelFormats.h"

namespace kq {

CRedHERONXFunc::CRedHERONXFunc(CDriver& driver) : CRedHERONStandardFunc(driver), m_hdr(NodeMap()), m_lut(NodeMap()) {
    if (const GenApi::CEnumerationPtr pSource =
            GetNodeWithFallbackNames(NodeMap(), "kqDeviceFirmwareSource", {"FirmwareSource"})) {
        Logger().logInfo("%s: Firmware has been loaded from %s.\n", "kq::CRedHERONXFunc::CRedHERONXFunc",
                         pSource->ToString().c_str());
    }
    Construct();
}

void CRedHERONXFunc::CreateBaseCustom(ComponentRef camera) {
    if (Nodes().exposureAutoUpperLimit) {
        OfferDeviceAutoControl(camera);
    }
    if (m_hdr.IsAvailable()) {
        RegisterHDRFeatures(CameraEntry::HDRControl, m_hdr.KneePointCount(), m_hdr.FixedModeCount(), true);
    }
    RegisterOffset_pcProperty(camera);
    if (const GenApi::CEnumerationPtr& clock = Nodes().pixelClock; GenApi::IsReadable(clock)) {
        const ComponentRef property = RegisterPixelClockProperty(camera, clock, AccessFlags(GenApi::IsWritable(clock)));
        RegisterEnumPropertyFromNode(property, clock, false);
        property.WriteInt(ToInt32(clock->GetIntValue()));
    } else {
        WarnUnsupported("kq::CRedHERONXFunc::CreateBaseCustom", "PixelClock_KHz");
    }
    RegisterTriggerFeatures(camera, true, false);
    RegisterAcquisitionFrameRateProperty(camera);
}

void CRedHERONXFunc::CreateCustomSettingElements(ComponentRef /*cameraList*/) {
    const ComponentRef processing = Driver().Templates().setting.ChildAt(SettingEntry::ImageProcessing);
    if (const ComponentRef lutOperations = processing.ChildNamed("LUTOperations")) {
        m_lut.OfferIn(lutOperations);
    }
}

void CRedHERONXFunc::CreateIOSubSystem() {
    CreateIOLists();
    AddDescribedPins(true);
    for (const ComponentRef pin : DigitalOutputs().Children()) {
        const ComponentRef mode = pin.ChildAt(OutputPinEntry::Mode);
        if (LineOf(pin).exposureAndAcquisitionActiveSource != kNoEntry) {
            mode.AddDictEntry("ExposureAndAcquisitionActive", OutputMode::ExposureAndAcquisitionActive);
        }
        if (LineOf(pin).temperatureSource != kNoEntry) {
            mode.AddDictEntry("TemperatureOutOfRange", OutputMode::TemperatureOutOfRange);
        }
        if (IO().lineInverter) {
            AddInverter(pin);
        }
    }
    AttachOutputsHandler("RedHERONXDigitalOutputsChangedStub@i");
}

void CRedHERONXFunc::WriteTriggerSourceValue(ComponentRef source, const IOLineInfo& line) const {
    source.WriteString(line.name);
}

void CRedHERONXFunc::UpdateTriggerPropertyFlags(ComponentRef camera) const {
    ShowIfPresent(camera.ChildAt(CameraEntry::FrameRate),
                  camera.ChildAt(CameraEntry::TriggerMode).ReadInt() == ctmContinuous);
}

RawFormat CRedHERONXFunc::GetRawFormat(ComponentRef setting) try {
    if (!GenApi::IsWritable(StandardFeatures().pixelFormat)) {
        return GetRawFormatFromGigEPixelFormat();
    }
    const auto transfer = CameraListOf(setting).ChildAt(CameraEntry::PixelFormat).ReadEnum<TBufferPixelFormat>();
    return GetRawFormatFromGigEPixelFormat(ImageBufferPixelFormatToGigEPixelFormat(transfer, DeviceBayerParity()),
                                           Logger());
} catch (...) {
    LogCurrentFailure(Logger(), "kq::CRedHERONXFunc::GetRawFormat", {"", "."});
    return RawFormat::Unknown;
}

void CRedHERONXFunc::ReadRequestSettings(CProcHead& request) {
    CRedHERONStandardFunc::ReadRequestSettings(request);
    if (m_hdr.IsAvailable()) {
        GetData<CXData>(request.Number()).hdr =
            HDRSettings::Read(CameraListOf(request.Setting()).ChildAt(CameraEntry::HDRControl));
    }
}

bool CRedHERONXFunc::IsSettingEqualCustom(const CData& data, const SettingChanges& changes, const CProcHead& request) {
    return CRedHERONStandardFunc::IsSettingEqualCustom(data, changes, request) &&
           static_cast<const CXData&>(data).hdr == m_appliedHdr && m_lut.Holds(request.lut);
}

void CRedHERONXFunc::UpdateSensorCustom(const CData& data, const SettingChanges& changes, const CProcHead& request) {
    if (m_hdr.IsAvailable()) {
        const HDRSettings& hdr = static_cast<const CXData&>(data).hdr;
        m_hdr.Write(hdr, changes.Last() ? &m_appliedHdr : nullptr);
        m_appliedHdr = hdr;
    }
    if (!changes.Last()) {
        m_lut.Forget();
    }
    m_lut.Write(request.lut, Logger());
    CRedHERONStandardFunc::UpdateSensorCustom(data, changes, request);
}

}  // namespace kq
