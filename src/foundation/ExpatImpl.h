#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

/// The attributes of one element, valid during OnStartElement().
class XMLAttributes {
public:
    explicit XMLAttributes(const char** pairs) : m_pairs(pairs) {}

    /// Null when the element lacks the attribute.
    const char* Find(std::string_view name) const;

private:
    const char** m_pairs;
};

struct XMLError {
    int code;
    std::string text;
    unsigned long line = 0;  ///< where the parser stopped, from 1
};

/// Base of the driver's small XML readers: it feeds a document to Expat and hands the elements to the derived class.
class CExpatImpl {
public:
    virtual ~CExpatImpl() = default;

    /// The elements in front of an error have been handled when it is reported. A handler's exception passes through.
    std::optional<XMLError> Parse(std::string_view document);

protected:
    virtual void OnStartElement(std::string_view /*element*/, const XMLAttributes& /*attributes*/) {}
    virtual void OnEndElement(std::string_view /*element*/) {}

private:
    template <typename Handler>
    static void Dispatch(void* parser, const Handler& handler) noexcept;

    std::exception_ptr m_thrown;
};

}  // namespace kq
