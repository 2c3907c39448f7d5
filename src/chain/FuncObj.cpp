#include "chain/FuncObj.h"

#include <stdexcept>

#include "driver/Driver.h"

namespace kq {
namespace {

constexpr std::pair<TDestinationPixelFormat, TBufferPixelFormat> kBufferFormats[] = {
    {idpfAuto, ibpfAuto},
    {idpfRaw, ibpfRaw},
    {idpfMono8, ibpfMono8},
    {idpfRGBx888Packed, ibpfRGBx888Packed},
    {idpfYUV422Packed, ibpfYUV422Packed},
    {idpfRGBx888Planar, ibpfRGBx888Planar},
    {idpfMono10, ibpfMono10},
    {idpfMono12, ibpfMono12},
    {idpfMono14, ibpfMono14},
    {idpfMono16, ibpfMono16},
    {idpfRGB888Packed, ibpfRGB888Packed},
    {idpfYUV422Planar, ibpfYUV422Planar},
    {idpfRGB101010Packed, ibpfRGB101010Packed},
    {idpfRGB121212Packed, ibpfRGB121212Packed},
    {idpfRGB141414Packed, ibpfRGB141414Packed},
    {idpfRGB161616Packed, ibpfRGB161616Packed},
    {idpfYUV422_UYVYPacked, ibpfYUV422_UYVYPacked},
    {idpfMono12Packed_V2, ibpfMono12Packed_V2},
    {idpfYUV422_10Packed, ibpfYUV422_10Packed},
    {idpfYUV422_UYVY_10Packed, ibpfYUV422_UYVY_10Packed},
    {idpfBGR888Packed, ibpfBGR888Packed},
    {idpfBGR101010Packed_V2, ibpfBGR101010Packed_V2},
    {idpfYUV444_UYVPacked, ibpfYUV444_UYVPacked},
    {idpfYUV444_UYV_10Packed, ibpfYUV444_UYV_10Packed},
    {idpfYUV444Packed, ibpfYUV444Packed},
    {idpfYUV444_10Packed, ibpfYUV444_10Packed},
    {idpfLAST, ibpfLAST},
    {idpfMono12Packed_V1, ibpfNonStandardMono12Packed_V1},
};

}  // namespace

int CFuncObj::Prepare(CProcHead& request) {
    return m_pPrevious != nullptr ? m_pPrevious->Prepare(request) : errNone;
}

int CFuncObj::InstallBuffer(CProcHead& request) {
    return m_pNext != nullptr ? m_pNext->InstallBuffer(request) : errNone;
}

LogMsgWriter& CFuncObj::Logger() const {
    return m_driver.Logger();
}

void CFuncObj::LinkBehind(CFuncObj& previous) {
    m_pPrevious = &previous;
    m_pNext = std::exchange(previous.m_pNext, this);
    if (m_pNext != nullptr) {
        m_pNext->m_pPrevious = this;
    }
}

CFuncObj::CFuncObjData* CFuncObj::GetData(int requestNumber) {
    if (requestNumber < 0) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    const auto index = static_cast<size_t>(requestNumber);
    std::unique_lock lock(m_dataLock);
    if (index < m_data.size() && m_data[index]) {
        return m_data[index].get();
    }
    lock.unlock();  // CreateData() may read properties
    std::unique_ptr<CFuncObjData> created = CreateData();
    lock.lock();
    m_data.resize(std::max(m_data.size(), index + 1));
    if (!m_data[index]) {
        m_data[index] = std::move(created);
    }
    return m_data[index].get();
}

void CFuncObj::OnRequestDeleted(CProcHead& request) {
    std::unique_ptr<CFuncObjData> doomed;
    const std::lock_guard lock(m_dataLock);
    if (request.Number() < std::ssize(m_data)) {
        doomed = std::move(m_data[request.Number()]);
    }
}

TBufferPixelFormat CFuncObj::ToBufferFormat(TDestinationPixelFormat format) {
    for (const auto& [destination, buffer] : kBufferFormats) {
        if (destination == format) {
            return buffer;
        }
    }
    throw EInternalError(
        FormatString("Invalid input format detected in function %s(%d).\n", "kq::CFuncObj::ToBufferFormat", format));
}

}  // namespace kq
