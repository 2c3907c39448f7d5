/*
 * Gives layouts their memory, optionally fills it, and steers a request's last output image into
 * the client's block. InstallUserBuffer() only chooses the layout and leaves the work to
 * InstallBuffer(), which ends with InitBufferMemory(). The fill settings are shared between
 * threads under a lock, whereas layouts and requests are used without one.
 */
#include "chain/image/BufferInstaller.h"

#include <algorithm>
#include <cstring>

#include "foundation/Errors.h"
#include "foundation/LogMsgWriter.h"

namespace kq {
namespace {

/// Fills `data` with copies of `period`, doubling what is there with each step; the last copy is cut short.
void Repeat(std::span<const uint8_t> period, std::span<uint8_t> data) {
    // A period of 3 bytes fills 10 bytes in steps of 3, 6 and 10. Each full step leaves whole
    // periods behind, so the next copy continues in phase. An empty period leaves the data as it
    // is, and the test for 0 keeps the loop from running forever.
    size_t filled = std::min(period.size(), data.size());
    std::copy_n(period.begin(), filled, data.begin());
    while (filled != 0 && filled < data.size()) {
        const size_t count = std::min(filled, data.size() - filled);
        std::copy_n(data.begin(), count, data.begin() + static_cast<ptrdiff_t>(filled));
        filled += count;
    }
}

/// Repeats the samples `first` to `last`. An odd last byte stays when they are words.
template <typename Sample>
void RepeatRange(unsigned first, unsigned last, std::span<uint8_t> data) {
    std::vector<uint8_t> period((last - first + 1) * sizeof(Sample));
    // The counter is wider than the sample, because a counter of type Sample would wrap at 255 or
    // 65535 and never pass `last`.
    for (unsigned value = first; value <= last; ++value) {
        const auto sample = static_cast<Sample>(value);
        std::memcpy(&period[(value - first) * sizeof sample], &sample, sizeof sample);
    }
    Repeat(period, data.first(data.size() - data.size() % sizeof(Sample)));
}

}  // namespace

bool CBufferInstaller::InstallBuffer(CImageLayout2D& layout, const Installation& image) {
    std::unique_ptr<CBuffer> created;
    if (layout.GetBuffer() == nullptr) {
        created = m_memory.CreateBuffer(image.kind, image.deleteWhenUnreferenced);
        if (!created) {
            throw ENoBufferAvailable();
        }
    }
    // Refers to the buffer itself and not to `created`, which is moved from below.
    CBuffer& buffer = created ? *created : *layout.GetBuffer();
    // Set ahead of the sizing, as CBuffer::Grow() adds the offset to the bytes it needs.
    buffer.SetOffset(image.offset);
    layout.SetFooterSize(image.footerSize);
    bool allocated = layout.Allocate(image.format, image.width, image.height);
    if (image.dataSize) {
        allocated |= layout.SetSize(*image.dataSize);
    }
    if (created) {
        allocated = layout.AttachBuffer(std::move(created));
    }
    // Comes after the steps that can throw, so a failed installation leaves the count unchanged.
    if (image.addReference) {
        buffer.AddReference();
    }
    InitBufferMemory(layout);
    return allocated;
}

bool CBufferInstaller::InstallUserBuffer(CRequestMemory& request, CImageLayout2D*& layout, const Installation& image) {
    if (request.userLayout.GetBuffer() != nullptr) {
        if (request.userBufferTaken) {
            m_logger.logError(
                "%s: Internal error: The driver tried to install a user supplied buffer more then once for the current "
                "acquisition into request number %d.\n",
                "kq::CDriver::InstallBuffer", request.requestNumber);
        }
        // With 2 installations to come, the first two calls use the caller's layout and the third
        // one gets the client's memory.
        if (request.installationsToCome > 0) {
            --request.installationsToCome;
        } else {
            if (layout != nullptr && layout != &request.userLayout) {
                layout->ReleaseBuffer();
            }
            layout = &request.userLayout;
            // Set before the installation, which may still throw; CFltBase::Execute() restores the
            // flag when a filter fails.
            request.userBufferTaken = true;
        }
    }
    if (layout == nullptr) {
        m_logger.logError("%s: ERROR!!! Invalid image layout pointer(%p, %d, %zu).\n", "kq::CDriver::InstallBuffer",
                          nullptr, static_cast<int>(image.kind), image.offset);
        return false;
    }
    return InstallBuffer(*layout, image);
}

void CBufferInstaller::SetMemoryInit(MemoryInitParameters parameters) {
    const std::lock_guard lock(m_memoryInitLock);
    m_memoryInit = std::move(parameters);
    m_memoryInitEnabled = m_memoryInit.enabled;
}

void CBufferInstaller::InitBufferMemory(CImageLayout2D& layout) const {
    // The atomic copy of the switch spares each installation the lock while filling is off.
    if (!m_memoryInitEnabled || layout.GetData() == nullptr) {
        return;
    }
    const std::span data(layout.GetData(), layout.GetDataSize());
    const std::lock_guard lock(m_memoryInitLock);
    const unsigned last = m_memoryInit.value;
    // A ramp up to 255 repeats 256 bytes, one up to 1000 repeats 1001 words. A fixed value is a
    // range of one sample.
    const unsigned first = m_memoryInit.mode == MemoryInitMode::Ramp ? 0 : last;
    if (m_memoryInit.mode == MemoryInitMode::Pattern) {
        Repeat(m_memoryInit.pattern, data);
    } else if (last <= UINT8_MAX) {
        RepeatRange<uint8_t>(first, last, data);
    } else {
        RepeatRange<uint16_t>(first, last, data);
    }
}

}  // namespace kq
