#include "chain/DeviceFuncObj.h"

#include "driver/Driver.h"

namespace kq {

int CDeviceFuncObj::SaveSettings(ComponentRef list, const StoredSetting& where) {
    list.Store(where.name, where.flags, where.scope);
    return errNone;
}

int CDeviceFuncObj::LoadSettings(ComponentRef list, const StoredSetting& where) {
    try {
        list.Load(where.name, where.flags | StorageFlag::Loading, where.scope);
    } catch (const Ekq& exception) {
        // The library clears it as this very load starts, so what it names was refused by this load.
        if (const ComponentRef refused = ComponentRef::LastRefused(); refused.IsValid()) {
            LogRefusedSetting(Logger(), refused.GetName(), where.name, exception.Code());
            throw ESettingRefused(exception.Message(), exception.Code());
        }
        throw;
    }
    return errNone;
}

void LogRefusedSetting(const LogMsgWriter& logger, const std::string& feature, const std::string& setting, int code) {
    logger.logError("%s: ERROR!!! Feature '%s' of setting %s was refused(%d); it keeps the value that it had.\n",
                    "kq::CDeviceFuncObj::LoadSettings", feature.c_str(), setting.c_str(), code);
}

void CDeviceFuncObj::PassDownChain(CProcHead& request) noexcept {
    constexpr const char* kFunction = "kq::CDeviceFuncObj::PassDownChain";
    try {
        ExecuteNext(request);
    } catch (const EBuffer&) {
        LogCurrentException(Logger(), kFunction);
        FailRequest(request, TRequestResult::NotEnoughMemory);
    } catch (...) {
        LogCurrentException(Logger(), kFunction);
        FailRequest(request, TRequestResult::InternalError);
    }
}

void CDeviceFuncObj::FailRequest(CProcHead& request, TRequestResult result) const {
    if (CImageLayout2D* layout = std::exchange(request.currentLayout, nullptr)) {
        layout->ReleaseBuffer();
    }
    Driver().PostRequestDone(result, request);
}

CallbackId CDeviceFuncObj::GetCallbackHandle() {
    if (!m_inputReadCallback) {
        m_inputReadCallback = CallbackObject::OnRead<&CDeviceFuncObj::OnInputPropertyRead>(*this);
    }
    return m_inputReadCallback.Id();
}

ComponentRef CDeviceFuncObj::CreateRequestTimeoutProperty(ComponentRef list, IntOrEnum position) {
    return AddInt(
        list, {.name = "ImageRequestTimeout_ms",
               .position = position,
               .format = "%d ms",
               .min = 0,
               .max = INT32_MAX,
               .value = 2000,
               .visibility = Visibility::Expert,
               .doc = "Defines the timeout for the request in ms. Once the timeout has elapsed the request object is "
                      "returned to the user even if no data has been captured into it. A timeout of 0 never elapses."});
}

ComponentRef CDeviceFuncObj::CreateTransferPixelFormatProperty(ComponentRef list, IntOrEnum position) {
    static constexpr Choice kAuto[] = {{"Auto", ibpfAuto}};
    if (!m_transferFormatProperty.IsValid()) {
        m_transferFormatProperty = AddEnum(
            list, {.name = "PixelFormat",
                   .position = position,
                   .choices = kAuto,
                   .value = ibpfAuto,
                   .doc = "Defines the transfer pixel format from the capture device into the host systems memory. "
                          "This can differ from the pixel format delivered to the user application if needed."});
    }
    return m_transferFormatProperty;
}

void CDeviceFuncObj::AddTransferPixelFormat(TBufferPixelFormat format) {
    if (m_transferFormats.insert(format).second && m_transferFormatProperty.IsValid()) {
        m_transferFormatProperty.AddDictEntry(CImageLayout2D::GetPixelFormatAsString_Stripped(format), format);
    }
}

}  // namespace kq
