#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "chain/image/PixelFormat.h"
#include "foundation/ComponentRef.h"

namespace kq {

class CDriver;
class CProcHead;
class LogMsgWriter;

/// The values of the clients' "ImageDestination/PixelFormat".
enum TDestinationPixelFormat : int32_t {
    idpfAuto = 0,
    idpfRaw = 1,
    idpfMono8 = 2,
    idpfRGBx888Packed = 3,
    idpfYUV422Packed = 4,
    idpfRGBx888Planar = 5,
    idpfMono10 = 6,
    idpfMono12 = 7,
    idpfMono14 = 8,
    idpfMono16 = 9,
    idpfRGB888Packed = 10,
    idpfYUV422Planar = 13,
    idpfRGB101010Packed = 14,
    idpfRGB121212Packed = 15,
    idpfRGB141414Packed = 16,
    idpfRGB161616Packed = 17,
    idpfYUV422_UYVYPacked = 18,
    idpfMono12Packed_V2 = 19,
    idpfYUV422_10Packed = 20,
    idpfYUV422_UYVY_10Packed = 21,
    idpfBGR888Packed = 22,
    idpfBGR101010Packed_V2 = 23,
    idpfYUV444_UYVPacked = 24,
    idpfYUV444_UYV_10Packed = 25,
    idpfYUV444Packed = 26,
    idpfYUV444_10Packed = 27,
    idpfLAST = 28,
    idpfMono12Packed_V1 = 0x8000000,  ///< one digit shorter than the buffer format's value; clients rely on it
};

/// One element of a driver's processing chain.
///
/// Prepare() runs on the client thread that asks for an image, from the tail towards the head; several requests may be
/// prepared at once. Execute() runs from the head to the tail: on the worker thread for the device element, on the
/// device's post-processing thread for the others. What an element works out in one and needs in the other goes into
/// its data for that request number, which only the request's owner touches.
class CFuncObj {
public:
    class CFuncObjData {
    public:
        virtual ~CFuncObjData() = default;
    };

    CFuncObj(const CFuncObj&) = delete;
    CFuncObj& operator=(const CFuncObj&) = delete;
    virtual ~CFuncObj() = default;

    /// An override narrows the request's accepted formats, calls this to prepare the elements in front, and then
    /// settles the current format. Anything but 0 refuses the request and goes to the client.
    virtual int Prepare(CProcHead& request);
    /// Does the element's work and passes the request on. It must not touch the request after that.
    virtual int Execute(CProcHead& request) = 0;
    virtual int ExecuteTrial(CProcHead& request) { return Execute(request); }
    virtual int InstallBuffer(CProcHead& request);
    /// Once, when the driver begins to close, on the closing thread beside clients' calls in flight: work that the
    /// close makes pointless, and waits for it, end soon after.
    virtual void OnClosing() {}
    /// Once, when the driver closes and its worker thread has ended.
    virtual void Cleanup() {}
    /// After settings were loaded; images may be in the chain meanwhile.
    virtual void LoadDeviceSpecificData() {}
    virtual bool IsReadyForRequests() { return true; }
    virtual void CreateDeviceFeatures(ComponentRef /*cameraList*/) {}

    /// The request goes back without having passed the whole chain: refused, cancelled by a reset, or failed. It is
    /// told to every element, also to one whose Prepare() it never reached or whose Execute() it has passed.
    virtual void OnRequestLost(CProcHead& /*request*/) {}
    /// The request array shrinks. An override lets go of the request and then calls this, which frees its data.
    virtual void OnRequestDeleted(CProcHead& request);

    CDriver& Driver() const { return m_driver; }
    LogMsgWriter& Logger() const;

    /// For the driver, while it builds the chain.
    void LinkBehind(CFuncObj& previous);
    const CFuncObj* Previous() const { return m_pPrevious; }
    CFuncObj* Next() const { return m_pNext; }

    /// Throws EInternalError for a value that is no destination format.
    static TBufferPixelFormat ToBufferFormat(TDestinationPixelFormat format);

protected:
    explicit CFuncObj(CDriver& driver) : m_driver(driver) {}

    virtual std::unique_ptr<CFuncObjData> CreateData() = 0;
    /// Creates the data on first use. It stays where it is for as long as the request exists.
    CFuncObjData* GetData(int requestNumber);
    template <typename Data>
    Data& GetData(int requestNumber) {
        return static_cast<Data&>(*GetData(requestNumber));
    }

    int ExecuteNext(CProcHead& request) { return m_pNext != nullptr ? m_pNext->Execute(request) : 0; }

private:
    CDriver& m_driver;
    CFuncObj* m_pPrevious = nullptr;
    CFuncObj* m_pNext = nullptr;
    std::mutex m_dataLock;  // guards the vector, not the objects in it; innermost
    std::vector<std::unique_ptr<CFuncObjData>> m_data;
};

}  // namespace kq
