#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "chain/image/BufferInstaller.h"
#include "chain/image/ImageLayout.h"

namespace kq {

/// Base of every pixel worker. A worker belongs to one request number of one processing step: the step configures it
/// while the request is prepared and runs it when the image arrives, never both at once.
class CFltBase {
public:
    CFltBase(const CFltBase&) = delete;
    CFltBase& operator=(const CFltBase&) = delete;
    virtual ~CFltBase() = default;

    /// Answers the image for the next step. A disabled worker, a null or unsupported input and an EFilter all hand the
    /// input on, so that the chain keeps running; other exceptions pass through.
    CImageLayout2D* Execute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D* input);

    /// True for every image while no format has been declared.
    virtual bool IsFormatSupported(const CImageLayout2D& layout) const;
    /// Whether the result, as the worker is configured now, goes into an image of its own rather than into the input.
    virtual bool NeedsOutputBuffer() const = 0;

    /// The accepted formats in the order in which they suit `wanted` (Raw for "any"), best first.
    /// The answer is valid until the next call.
    const std::vector<TBufferPixelFormat>& SelectOutputFormats(TBufferPixelFormat wanted);
    /// In the order of their declaration.
    const std::vector<TBufferPixelFormat>& GetAcceptedFormats() const { return m_acceptedFormats; }
    bool Accepts(TBufferPixelFormat format) const;

    void SetOutputFormat(TBufferPixelFormat format);
    TBufferPixelFormat GetOutputFormat() const { return m_outputFormat; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    const std::string& GetName() const { return m_name; }

    /// Throws EImageProcessing for a failed image primitive.
    [[noreturn]] static void RaiseIPPError(const std::string& where, int status, const std::string& what);

protected:
    CFltBase(std::string name, bool enabled) : m_name(std::move(name)), m_enabled(enabled) {}

    /// A worker that answers another layout than its input releases the input's buffer, once nothing can fail any more.
    virtual CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) = 0;

    /// For the constructor.
    void AcceptFormats(std::initializer_list<TBufferPixelFormat> formats);
    /// Throws EInvalidInputFormat unless the layout's format has been declared.
    void RaiseInvalidInputFormat(const CImageLayout2D& layout) const;
    /// The image for the result, with memory: the worker's own, or the client's when this is the request's last one.
    /// Throws EImageProcessing for an image that is too large to describe, and an EBuffer when it gets no memory.
    CImageLayout2D& InstallOutput(CBufferInstaller& driver, CRequestMemory& request, const Installation& image);
    /// For a worker whose input can stand in for its result: a lack of memory is an EImageProcessing too.
    CImageLayout2D& InstallOutputOrGiveUp(CBufferInstaller& driver, CRequestMemory& request, const Installation& image);
    CImageLayout2D& OwnOutput() { return m_outputLayout; }

private:
    std::vector<TBufferPixelFormat> RankFormats(TBufferPixelFormat wanted) const;

    const std::string m_name;
    bool m_enabled;
    TBufferPixelFormat m_outputFormat = ibpfRaw;
    CImageLayout2D m_outputLayout;
    std::vector<TBufferPixelFormat> m_acceptedFormats;
    std::vector<TBufferPixelFormat> m_preferences;
    std::optional<TBufferPixelFormat> m_preferencesFor;
};

}  // namespace kq
