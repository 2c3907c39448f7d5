#pragma once

#include <string>
#include <string_view>

/// Turns texts that came from a camera into pieces of C++ that are valid, and mean nothing but themselves.
namespace kq {

/// Every character that no identifier may hold becomes '_'.
std::string ReplaceNonIdentifierChars(std::string text);
/// Also keeps clear of a leading digit, of keywords, and of names that the generated code uses itself.
std::string MakeIdentifier(std::string text);
/// With its quotes.
std::string StringLiteral(std::string_view text);
/// One comment line for each line of `text`; the first one begins with `lead`.
std::string DocComment(std::string_view indent, std::string_view lead, std::string_view text);
/// "dir/MyFile.h" gives MY_FILE_H_.
std::string IncludeGuardFor(std::string fileName);

}  // namespace kq
