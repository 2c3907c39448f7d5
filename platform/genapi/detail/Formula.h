#pragma once

#include <functional>
#include <stdexcept>
#include <vector>

#include "genapi/detail/Number.h"

namespace GenApi::detail {

/// A formula cannot be parsed or has no result. The node that owns it turns this into an exception with its name.
class FormulaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// In integer arithmetic an operation on two integers gives an integer, and overflow wraps.
enum class Arithmetic { Integer, Float };

/// A formula, compiled once into a program for a stack machine. Of `?:`, `&&` and `||` only the operands that decide
/// the result are evaluated, so a variable is not read unless it matters.
class Formula {
public:
    /// Gives a variable the number under which its value will be asked for; nothing for an unknown name.
    using Binder = std::function<std::optional<size_t>(std::string_view name)>;
    using Variables = std::function<Number(size_t variable)>;

    Formula() = default;
    Formula(std::string_view text, const Binder& bind);

    Number Evaluate(Arithmetic arithmetic, const Variables& variables) const;

private:
    class Compiler;

    enum class Op : uint8_t { Constant, Variable, Function, Operator, Jump, JumpIfFalse };
    struct Instruction {
        Op op;
        /// The variable, the row in the table of functions or operators, or the target of the jump.
        uint32_t argument = 0;
        Number constant;
    };

    std::vector<Instruction> m_program;
};

}  // namespace GenApi::detail
