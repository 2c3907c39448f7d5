#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

namespace GenICam {

using gcstring = std::string;
using gcstring_vector = std::vector<gcstring>;

/// Base of everything that a node map throws. What a port throws passes through unchanged.
class GenericException : public std::runtime_error {
public:
    /// `sourceFile` must be a literal.
    GenericException(const gcstring& description, const char* sourceFile, unsigned sourceLine)
        : std::runtime_error(description), m_sourceFile(sourceFile), m_sourceLine(sourceLine) {}
    explicit GenericException(const gcstring& description, std::source_location where = std::source_location::current())
        : GenericException(description, where.file_name(), where.line()) {}

    const char* GetDescription() const noexcept { return what(); }
    const char* GetSourceFileName() const noexcept { return m_sourceFile; }
    unsigned GetSourceLine() const noexcept { return m_sourceLine; }

private:
    const char* m_sourceFile;
    unsigned m_sourceLine;
};

/// The node's access mode forbids the operation.
class AccessException : public GenericException {
public:
    using GenericException::GenericException;
};

/// A text is not a value of the node.
class InvalidArgumentException : public GenericException {
public:
    using GenericException::GenericException;
};

/// The caller made a mistake, such as using an empty node pointer.
class LogicalErrorException : public GenericException {
public:
    using GenericException::GenericException;
};

/// A value lies outside the node's limits or off its increment.
class OutOfRangeException : public GenericException {
public:
    using GenericException::GenericException;
};

/// The description says something that makes no sense.
class PropertyException : public GenericException {
public:
    using GenericException::GenericException;
};

/// Malformed input, or an evaluation that cannot be finished.
class RuntimeException : public GenericException {
public:
    using GenericException::GenericException;
};

}  // namespace GenICam
