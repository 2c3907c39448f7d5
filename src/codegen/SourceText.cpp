#include "codegen/SourceText.h"

#include <algorithm>

#include "codegen/ClientMacros.h"
#include "foundation/Strings.h"

namespace kq {
namespace {

/// Each between blanks.
constexpr std::string_view kReservedNames =
    // Keywords
    " alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class compl"
    " concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default "
    "delete"
    " do double dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable"
    " namespace new noexcept not not_eq nullptr operator or or_eq private protected public register reinterpret_cast"
    " requires return short signed sizeof static static_assert static_cast struct switch template this thread_local "
    "throw"
    " true try typedef typeid typename typeof union unsigned using virtual void volatile wchar_t while xor xor_eq"
    // Macros that a client may meet in other headers, and which have always been avoided
    " linux unix errno stdin stdout stderr assert offsetof NULL EOF BUFSIZ PYTHON_ONLY"
    // The client header's, and the generated constructors' own
    " std kqSTRATA Method PropertyI PropertyI64 PropertyF PropertyS PropertyPtr EnumPropertyI EnumPropertyI64"
    " EnumPropertyF dltInfo dltSystemSettings dltSetting dltIOSubSystem pDev index settingName locator oss ";

bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

bool IsUpper(char character) {
    return character >= 'A' && character <= 'Z';
}

bool IsLower(char character) {
    return character >= 'a' && character <= 'z';
}

bool IsListed(std::string_view names, const std::string& name) {
    return names.find(" " + name + " ") != std::string_view::npos;
}

bool IsTaken(const std::string& name, NameUse use) {
    return IsListed(kReservedNames, name) || IsListed(generated::kClientObjectMacros, name) ||
           (use == NameUse::Any && IsListed(generated::kClientFunctionMacros, name));
}

/// Two underscores anywhere, or an underscore and a capital at the start.
bool IsReservedToImplementation(std::string_view name) {
    return name.find("__") != std::string_view::npos || (name.size() > 1 && name[0] == '_' && IsUpper(name[1]));
}

std::string Unreserved(std::string name) {
    const auto repeated = std::ranges::unique(name, [](char a, char b) { return a == '_' && b == '_'; });
    name.erase(repeated.begin(), repeated.end());
    if (name.size() > 1 && name[0] == '_' && IsUpper(name[1])) {
        name.erase(0, 1);
    }
    return name;
}

/// A backslash at the end of a comment, also as a trigraph or in front of blanks, would swallow the next line.
std::string_view WithoutContinuation(std::string_view line) {
    for (;;) {
        const std::string_view trimmed = line.substr(0, line.find_last_not_of(" \t\f\v") + 1);
        if (!trimmed.ends_with('\\') && !trimmed.ends_with("?\?/")) {
            return line;
        }
        line = trimmed.substr(0, trimmed.size() - 1);
    }
}

}  // namespace

std::string ReplaceNonIdentifierChars(std::string text) {
    std::ranges::replace_if(
        text, [](char c) { return !IsDigit(c) && !IsUpper(c) && !IsLower(c); }, '_');
    if (text.empty() || IsDigit(text.front())) {
        text.insert(0, "_");
    }
    return text;
}

std::string MakeIdentifier(std::string text, NameUse use) {
    text = ReplaceNonIdentifierChars(std::move(text));
    if (IsReservedToImplementation(text)) {
        text = Unreserved(std::move(text));
    }
    while (IsTaken(text, use)) {
        text = NextIdentifier(std::move(text));
    }
    return text;
}

std::string NextIdentifier(std::string name) {
    return name + (name.ends_with('_') ? "1" : "_");  // a second underscore would make it reserved
}

std::string StringLiteral(std::string_view text) {
    std::string literal = "\"";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < ' ' || byte > '~' || byte == '"' || byte == '\\' || byte == '?') {
            literal += FormatString("\\%03o", byte);
        } else {
            literal += character;
        }
    }
    return literal + "\"";
}

std::string DocComment(std::string_view indent, std::string_view lead, std::string_view text) {
    std::string comment;
    for (bool more = true; more; lead = {}) {
        const size_t end = text.find_first_of("\r\n");
        comment.append(indent)
            .append("/// ")
            .append(lead)
            .append(WithoutContinuation(text.substr(0, end)))
            .append("\n");
        more = end != std::string_view::npos;
        text.remove_prefix(more ? end + (text.substr(end).starts_with("\r\n") ? 2 : 1) : 0);
    }
    return comment;
}

std::string IncludeGuardFor(std::string fileName) {
    ReplaceChars(fileName, "#", '/');
    std::string guard;
    for (const char character : BareFileName(fileName)) {
        if (IsUpper(character) && !guard.empty()) {
            guard += '_';
        }
        guard += IsLower(character) ? static_cast<char>(character - 'a' + 'A') : character;
    }
    return MakeIdentifier(guard + "_");
}

}  // namespace kq
