#include "foundation/ExpatImpl.h"

#include <expat.h>

#include <memory>
#include <utility>

namespace kq {

const char* XMLAttributes::Find(std::string_view name) const {
    for (const char** pair = m_pairs; *pair != nullptr; pair += 2) {
        if (name == pair[0]) {
            return pair[1];
        }
    }
    return nullptr;
}

/// No exception may travel through Expat's C frames.
template <typename Handler>
void CExpatImpl::Dispatch(void* parser, const Handler& handler) noexcept {
    auto& self = *static_cast<CExpatImpl*>(XML_GetUserData(static_cast<XML_Parser>(parser)));
    try {
        handler(self);
    } catch (...) {
        self.m_thrown = std::current_exception();
        XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
    }
}

std::optional<XMLError> CExpatImpl::Parse(std::string_view document) {
    const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> owner(XML_ParserCreate(nullptr), XML_ParserFree);
    if (!owner) {
        throw std::bad_alloc();
    }
    XML_SetUserData(owner.get(), this);
    XML_UseParserAsHandlerArg(owner.get());
    XML_SetElementHandler(
        owner.get(),
        [](void* parser, const char* element, const char** pairs) {
            Dispatch(parser, [&](CExpatImpl& self) { self.OnStartElement(element, XMLAttributes(pairs)); });
        },
        [](void* parser, const char* element) {
            Dispatch(parser, [&](CExpatImpl& self) { self.OnEndElement(element); });
        });

    // Large blocks: Expat rescans an unfinished token with each one, and stored calibration data is one long token.
    constexpr size_t kBlockSize = size_t{256} << 20;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::string_view block = document.substr(0, kBlockSize);
        document.remove_prefix(block.size());
        status = XML_Parse(owner.get(), block.data(), static_cast<int>(block.size()), document.empty());
    } while (status == XML_STATUS_OK && !document.empty());

    if (m_thrown) {
        std::rethrow_exception(std::exchange(m_thrown, nullptr));
    }
    if (status == XML_STATUS_OK) {
        return std::nullopt;
    }
    const XML_Error code = XML_GetErrorCode(owner.get());
    return XMLError{code, XML_ErrorString(code), XML_GetCurrentLineNumber(owner.get())};
}

}  // namespace kq
