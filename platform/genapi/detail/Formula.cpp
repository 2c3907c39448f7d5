#include "genapi/detail/Formula.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GenApi::detail {
namespace {

constexpr int kMaxNesting = 200;
constexpr size_t kTypicalLength = 16;
constexpr int64_t kBits = 64;

int64_t Wrap(uint64_t value) {
    return static_cast<int64_t>(value);
}

/// Bit operators drop a fraction.
int64_t Truncate(Number value) {
    return value.IsFloat() ? Number(std::trunc(value.Float())).Int() : value.Int();
}

template <class Value>
Value Divisor(Value value) {
    if (value == 0) {
        throw FormulaError("division by zero");
    }
    return value;
}

int64_t Divide(int64_t a, int64_t b) {
    return b == -1 ? Wrap(0 - static_cast<uint64_t>(a)) : a / Divisor(b);
}

int64_t Power(int64_t base, int64_t exponent) {
    uint64_t result = 1;
    auto factor = static_cast<uint64_t>(exponent < 0 ? Divide(1, base) : base);
    for (; exponent != 0; exponent /= 2, factor *= factor) {
        result *= exponent % 2 != 0 ? factor : 1;
    }
    return Wrap(result);
}

int64_t ShiftLeft(int64_t a, int64_t b) {
    return b < 0 || b >= kBits ? 0 : a << b;
}

int64_t ShiftRight(int64_t a, int64_t b) {
    return a >> (b < 0 || b >= kBits ? kBits - 1 : b);
}

double RoundToDigits(double value, double digits) {
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

enum Precedence { Call, LogicalOr, LogicalAnd, BitOr, BitXor, BitAnd, Equality, Order, Shift, Sum, Product, Exponent };

using I = int64_t;
using U = uint64_t;

struct Operator {
    std::string_view symbol;
    Precedence precedence;
    I (*onIntegers)(I, I) = nullptr;
    double (*onFloats)(double, double) = nullptr;

    bool IsComparison() const { return precedence == Equality || precedence == Order; }
};

template <class Compare>
constexpr Operator Comparison(std::string_view symbol, Precedence precedence) {
    return {symbol, precedence, [](I a, I b) -> I { return Compare{}(a, b); },
            [](double a, double b) -> double { return Compare{}(a, b); }};
}

template <class Apply>
constexpr Operator Wrapping(std::string_view symbol, Precedence precedence) {
    return {symbol, precedence, [](I a, I b) { return Wrap(Apply{}(static_cast<U>(a), static_cast<U>(b))); },
            [](double a, double b) { return Apply{}(a, b); }};
}

// A symbol stands before the shorter ones that it begins with.
constexpr Operator kOperators[] = {
    {"ROUND", Call, nullptr, RoundToDigits},
    {"||", LogicalOr},
    {"&&", LogicalAnd},
    {"**", Exponent, Power, [](double a, double b) { return std::pow(a, b); }},
    {"<<", Shift, ShiftLeft},
    {">>", Shift, ShiftRight},
    Comparison<std::not_equal_to<>>("<>", Equality),
    Comparison<std::not_equal_to<>>("!=", Equality),
    Comparison<std::equal_to<>>("==", Equality),
    Comparison<std::equal_to<>>("=", Equality),
    Comparison<std::less_equal<>>("<=", Order),
    Comparison<std::greater_equal<>>(">=", Order),
    Comparison<std::less<>>("<", Order),
    Comparison<std::greater<>>(">", Order),
    {"|", BitOr, [](I a, I b) { return a | b; }},
    {"^", BitXor, [](I a, I b) { return a ^ b; }},
    {"&", BitAnd, [](I a, I b) { return a & b; }},
    Wrapping<std::plus<>>("+", Sum),
    Wrapping<std::minus<>>("-", Sum),
    Wrapping<std::multiplies<>>("*", Product),
    {"/", Product, Divide, [](double a, double b) { return a / Divisor(b); }},
    {"%", Product, [](I a, I b) { return b == -1 ? 0 : a % Divisor(b); },
     [](double a, double b) { return std::fmod(a, Divisor(b)); }},
};
constexpr uint32_t kRoundToDigits = 0;

struct Function {
    std::string_view name;
    double (*onFloat)(double) = nullptr;
    I (*onInteger)(I) = nullptr;
};

I Same(I value) {
    return value;
}

I Negate(I value) {
    return Wrap(0 - static_cast<U>(value));
}

constexpr Function kFunctions[] = {
    {"NEG", [](double x) { return -x; }, Negate},
    {"~", nullptr, [](I x) { return ~x; }},
    {"!", [](double x) -> double { return x == 0; }, [](I x) -> I { return x == 0; }},
    {"SGN", [](double x) -> double { return (x > 0) - (x < 0); }, [](I x) -> I { return (x > 0) - (x < 0); }},
    {"ABS", [](double x) { return std::abs(x); }, [](I x) { return x < 0 ? Negate(x) : x; }},
    {"TRUNC", [](double x) { return std::trunc(x); }, Same},
    {"FLOOR", [](double x) { return std::floor(x); }, Same},
    {"CEIL", [](double x) { return std::ceil(x); }, Same},
    {"ROUND", [](double x) { return std::round(x); }, Same},
    {"SQRT", [](double x) { return std::sqrt(x); }},
    {"EXP", [](double x) { return std::exp(x); }},
    {"LN", [](double x) { return std::log(x); }},
    {"LG", [](double x) { return std::log10(x); }},
    {"SIN", [](double x) { return std::sin(x); }},
    {"COS", [](double x) { return std::cos(x); }},
    {"TAN", [](double x) { return std::tan(x); }},
    {"ASIN", [](double x) { return std::asin(x); }},
    {"ACOS", [](double x) { return std::acos(x); }},
    {"ATAN", [](double x) { return std::atan(x); }},
};

Number Apply(const Function& function, Number x) {
    if (!function.onFloat || (function.onInteger && !x.IsFloat())) {
        return function.onInteger(Truncate(x));
    }
    return function.onFloat(x.Float());
}

Number Apply(const Operator& op, Number a, Number b, Arithmetic arithmetic) {
    const bool exact = !a.IsFloat() && !b.IsFloat() && (arithmetic == Arithmetic::Integer || op.IsComparison());
    if (!op.onFloats || (op.onIntegers && exact)) {
        return op.onIntegers(Truncate(a), Truncate(b));
    }
    const Number result = op.onFloats(a.Float(), b.Float());
    return op.IsComparison() ? Number(result.IsTrue()) : result;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsWordCharacter(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

}  // namespace

/// Precedence climbing, emitting as it reads.
class Formula::Compiler {
public:
    Compiler(std::string_view text, const Binder& bind, std::vector<Instruction>& program)
        : m_rest(text), m_bind(bind), m_program(program) {}

    void Compile() {
        Conditional(0);
        SkipSpace();
        if (!m_rest.empty()) {
            Fail("an operator is expected");
        }
    }

private:
    void Conditional(int depth) {
        // Long chains of "a ? b : c ? d : ..." are how descriptions write tables, so they do not count as nesting.
        std::vector<size_t> exits;
        for (Binary(LogicalOr, depth); Accept('?'); Binary(LogicalOr, depth)) {
            const size_t otherwise = Emit(Op::JumpIfFalse);
            Conditional(depth + 1);
            Expect(':');
            exits.push_back(Emit(Op::Jump));
            Land(otherwise);
        }
        for (const size_t exit : exits) {
            Land(exit);
        }
    }

    void Binary(int lowest, int depth) {
        Unary(depth);
        for (const Operator* pOp = PeekOperator(); pOp && pOp->precedence >= lowest; pOp = PeekOperator()) {
            m_rest.remove_prefix(pOp->symbol.size());
            if (pOp->precedence == LogicalOr || pOp->precedence == LogicalAnd) {
                ShortCircuit(pOp->precedence, depth);
            } else {
                Binary(std::min<int>(pOp->precedence + 1, Exponent), depth + 1);  // ** binds to the right
                Emit(Op::Operator, pOp - kOperators);
            }
        }
    }

    void ShortCircuit(Precedence precedence, int depth) {
        const bool isOr = precedence == LogicalOr;
        if (isOr) {
            EmitFunction("!");
        }
        const size_t decided = Emit(Op::JumpIfFalse);
        Binary(precedence + 1, depth + 1);
        EmitFunction("!");
        EmitFunction("!");
        const size_t exit = Emit(Op::Jump);
        Land(decided);
        EmitConstant(isOr);
        Land(exit);
    }

    void Unary(int depth) {
        if (depth > kMaxNesting) {
            Fail("the formula is nested too deeply");
        }
        for (const char sign : {'-', '+', '~', '!'}) {
            if (Accept(sign)) {
                Binary(Exponent, depth + 1);
                if (sign != '+') {
                    EmitFunction(sign == '-' ? "NEG" : std::string_view(&sign, 1));
                }
                return;
            }
        }
        if (Accept('(')) {
            Conditional(depth + 1);
            Expect(')');
        } else {
            Operand(depth);
        }
    }

    void Operand(int depth) {
        const std::string_view word = TakeWord();
        if (IsDigit(word.front()) || word.front() == '.') {
            const auto number = Number::Parse(word);
            if (!number) {
                Fail("'" + std::string(word) + "' is not a number");
            }
            EmitConstant(*number);
        } else if (Accept('(')) {
            Arguments(word, depth + 1);
        } else if (const auto variable = m_bind(word)) {
            Emit(Op::Variable, *variable);
        } else if (word == "PI" || word == "E") {
            EmitConstant(word == "PI" ? std::numbers::pi : std::numbers::e);
        } else {
            Fail("'" + std::string(word) + "' is not defined");
        }
    }

    void Arguments(std::string_view function, int depth) {
        Conditional(depth);
        if (function == kOperators[kRoundToDigits].symbol && Accept(',')) {
            Conditional(depth);
            Emit(Op::Operator, kRoundToDigits);
        } else {
            EmitFunction(function);
        }
        Expect(')');
    }

    std::string_view TakeWord() {
        size_t length = 0;
        while (length < m_rest.size() && (IsWordCharacter(m_rest[length]) || IsExponentSign(length))) {
            ++length;
        }
        if (length == 0) {
            Fail("a value is expected");
        }
        const std::string_view word = m_rest.substr(0, length);
        m_rest.remove_prefix(length);
        return word;
    }

    /// The minus in 1e-3, but not the one in 0x1e-3 or Size-3.
    bool IsExponentSign(size_t at) const {
        return at > 1 && (m_rest[at] == '-' || m_rest[at] == '+') && (m_rest[at - 1] == 'e' || m_rest[at - 1] == 'E') &&
               m_rest.find_first_not_of("0123456789.") == at - 1;
    }

    const Operator* PeekOperator() {
        SkipSpace();
        for (const Operator& op : kOperators) {
            if (m_rest.starts_with(op.symbol.front()) && m_rest.starts_with(op.symbol)) {
                return &op;
            }
        }
        return nullptr;
    }

    void SkipSpace() {
        while (!m_rest.empty() && static_cast<unsigned char>(m_rest.front()) <= ' ') {
            m_rest.remove_prefix(1);
        }
    }

    bool Accept(char symbol) {
        SkipSpace();
        const bool found = m_rest.starts_with(symbol);
        m_rest.remove_prefix(found ? 1 : 0);
        return found;
    }

    void Expect(char symbol) {
        if (!Accept(symbol)) {
            Fail("'" + std::string(1, symbol) + "' is expected");
        }
    }

    size_t Emit(Op op, size_t argument = 0) {
        m_program.push_back({op, static_cast<uint32_t>(argument)});
        return m_program.size() - 1;
    }

    void EmitConstant(Number value) { m_program.push_back({Op::Constant, 0, value}); }

    void EmitFunction(std::string_view name) {
        const Function* pFunction = std::ranges::find(kFunctions, name, &Function::name);
        if (pFunction == std::end(kFunctions)) {
            Fail("'" + std::string(name) + "' is not a function");
        }
        Emit(Op::Function, pFunction - kFunctions);
    }

    void Land(size_t jump) { m_program[jump].argument = static_cast<uint32_t>(m_program.size()); }

    [[noreturn]] void Fail(const std::string& reason) const {
        constexpr size_t kQuoted = 20;
        throw FormulaError(reason + " before '" + std::string(m_rest.substr(0, kQuoted)) + "'");
    }

    std::string_view m_rest;
    const Binder& m_bind;
    std::vector<Instruction>& m_program;
};

Formula::Formula(std::string_view text, const Binder& bind) {
    m_program.reserve(std::min(text.size(), kTypicalLength));
    Compiler(text, bind, m_program).Compile();
}

Number Formula::Evaluate(Arithmetic arithmetic, const Variables& variables) const {
    std::vector<Number> stack;
    stack.reserve(kTypicalLength);
    const auto pop = [&] {
        const Number top = stack.back();
        stack.pop_back();
        return top;
    };
    for (size_t next = 0; next < m_program.size();) {
        const Instruction& step = m_program[next++];
        switch (step.op) {
        case Op::Constant:
            stack.push_back(step.constant);
            break;
        case Op::Variable:
            stack.push_back(variables(step.argument));
            break;
        case Op::Function:
            stack.back() = Apply(kFunctions[step.argument], stack.back());
            break;
        case Op::Operator: {
            const Number right = pop();
            stack.back() = Apply(kOperators[step.argument], stack.back(), right, arithmetic);
            break;
        }
        case Op::Jump:
            next = step.argument;
            break;
        case Op::JumpIfFalse:
            next = pop().IsTrue() ? next : step.argument;
            break;
        }
    }
    if (std::isnan(stack.back().Float())) {
        throw FormulaError("the result is not a number");
    }
    return stack.back();
}

}  // namespace GenApi::detail
