#pragma once

#include <string>
#include <string_view>

/// Turns texts that came from a camera into pieces of C++ that are valid, and mean nothing but themselves.
namespace kq {

/// Where a name stands in the generated code.
enum class NameUse {
    Any,          ///< also before a parenthesis, where a function-like macro of that name would expand
    NeverCalled,  ///< never before a parenthesis, as enumerators and type names
};

/// Every character that no identifier may hold becomes '_', and a '_' goes before a leading digit.
std::string ReplaceNonIdentifierChars(std::string text);
/// Also keeps clear of a leading digit, of keywords, of the macros that the generated header meets, of names reserved
/// to the implementation (each run of underscores becomes one, and a leading one before a capital goes), and of names
/// that the generated code uses itself. A name that is taken gets a '_' at its end, or a '1' after one.
std::string MakeIdentifier(std::string text, NameUse use = NameUse::Any);
/// The same name, changed as MakeIdentifier() changes a taken one.
std::string NextIdentifier(std::string name);
/// With its quotes.
std::string StringLiteral(std::string_view text);
/// One comment line for each line of `text`; the first one begins with `lead`.
std::string DocComment(std::string_view indent, std::string_view lead, std::string_view text);
/// "dir/MyFile.h" gives MY_FILE_H_.
std::string IncludeGuardFor(std::string fileName);

}  // namespace kq
