/*
 * Evaluates formulas in integer and floating-point nodes and checks precedence, rounding, access
 * and errors. LoadFormula builds a fresh map around one formula, and the tests read the node F or
 * its access mode. Syntax errors and unknown names make F not implemented, whereas errors that
 * depend on values throw at reading.
 */
#include "NodeMapFixture.h"

namespace kq::test {
namespace {

class Formulas : public NodeMapFixture {
protected:
    // The formula sees W = 640, M = 1 (the entry On), the unavailable H, C = 3 and LINE = W * C =
    // 1920. X.Max is bound to Width's maximum, 2048. CDATA lets a formula contain < and &
    // unescaped.
    void LoadFormula(const std::string& type, const std::string& formula) {
        Load(NodeXml("Integer", "Width", "<Value>640</Value><Min>16</Min><Max>2048</Max><Inc>4</Inc>") +
             NodeXml("Enumeration", "Mode", EntriesXml({"Off", "On"}) + "<Value>1</Value>") +
             NodeXml("Integer", "Hidden", "<ImposedAccessMode>NA</ImposedAccessMode><Value>1</Value>") +
             NodeXml(type, "F",
                     R"(<pVariable Name="W">Width</pVariable><pVariable Name="M">Mode</pVariable>
                        <pVariable Name="H">Hidden</pVariable><pVariable Name="X.Max">Width</pVariable>
                        <Constant Name="C">3</Constant><Expression Name="LINE">W * C</Expression>)" +
                         Tag("Formula", "<![CDATA[" + formula + "]]>")));
    }
};

TEST_F(Formulas, IntegerArithmetic) {
    // Powers group from the right and bind tighter than a minus sign: 2 ** 9 + -(2 ** 2) = 512 - 4
    // = 508. The e in 0x1e is a digit, so ~30 - 3 = -34. Dividing the smallest integer by -1 and
    // shifting by 64 are undefined in C++, but here they give the smallest integer and 0. The last
    // two cases pass only if the unused branch or operand is not evaluated.
    const std::pair<const char*, int64_t> cases[] = {
        {"1 + 2 * 3 - 4 - 5", -2},
        {"(1 + 2) * 7 / 2 % 6", 4},
        {"-7 / 2", -3},
        {"2 ** 3 ** 2 + -2 ** 2", 508},
        {"1 << 2 + 3 >> 1", 16},
        {"0xF0 | 0x0F & 0x3C ^ 1", 0xFD},
        {"~0x1e-3", -34},
        {"1 < 2 = 3 >= 4", 0},
        {"(1 <> 2) + (2 <= 2) + (3 > 4)", 2},
        {"5 || 0 && 0", 1},
        {"(7 && 9) + (0 || 0) + !0", 2},
        {"0 ? 1 : 0 ? 2 : 1 ? 0 ? 3 : 4 : 5", 4},
        {"0x7FFFFFFFFFFFFFFF - 1", INT64_MAX - 1},
        {"0x8000000000000000 / -1 + (1 << 64)", INT64_MIN},
        {"SGN(-5) + ABS(-7) + NEG(2) + ROUND(SQRT(10))", 7},
        {"LINE * 480", 921600},
        {"W.Min + W.Max + W.Inc + W.Value + X.Max", 4756},
        {"M = M.Entry.On ? 1 : 1 / 0", 1},
        {"W > 0 || H", 1},
    };
    for (const auto& [formula, expected] : cases) {
        LoadFormula("IntSwissKnife", formula);
        EXPECT_EQ(Int("F")->GetValue(), expected) << formula;
    }
}

TEST_F(Formulas, FloatArithmetic) {
    // Here 7 / 2 is 3.5. Bit operators drop the fraction first: 640 / 3 becomes 213, and 213 & 15
    // = 5. ROUND(2.5) is 3, and the second argument of ROUND is the number of decimals.
    const std::pair<const char*, double> cases[] = {
        {"7 / 2 + 2 ** -1 + 1.5e-1 + .25", 4.4},
        {"W / 256 % 2", 0.5},
        {"(W / 3) & 0xF", 5},
        {"(1 < 2) / 2", 0.5},
        {"20 * LG(1000) + LN(E) + EXP(0)", 62},
        {"SIN(PI / 6) + COS(0) + TAN(PI / 4)", 2.5},
        {"(ASIN(1) + ACOS(-1) + ATAN(1)) / PI", 1.75},
        {"TRUNC(-1.7) * 100 + FLOOR(-1.2) * 10 + CEIL(1.2)", -118},
        {"ROUND(2.5) + ROUND(1.2345, 2)", 4.23},
    };
    for (const auto& [formula, expected] : cases) {
        LoadFormula("SwissKnife", formula);
        EXPECT_NEAR(Float("F")->GetValue(), expected, 1e-12) << formula;
    }
}

// The conditions follow one another in the else branches, so a limit on nesting must not count
// them as depth. W = 640 selects 2 * 640.
TEST_F(Formulas, ATableOfAThousandCasesIsNotDeepNesting) {
    std::string table;
    for (int i = 0; i < 1000; ++i) {
        table += "(W = " + std::to_string(i) + ") ? " + std::to_string(2 * i) + " : ";
    }
    LoadFormula("IntSwissKnife", table + "0");
    EXPECT_EQ(Int("F")->GetValue(), 1280);
}

TEST_F(Formulas, NeedingAnUnavailableVariableMakesTheResultUnavailable) {
    LoadFormula("IntSwissKnife", "W = 640 ? H : 7");
    // Which variables matter depends on their values, so F's access changes with Width: at 320 the
    // branch with H is no longer needed.
    EXPECT_EQ(Mode("F"), NA);
    Int("Width")->SetValue(320);
    EXPECT_EQ(Int("F")->GetValue(), 7);
}

TEST_F(Formulas, WithoutAResultTheyThrowAndNameTheNode) {
    for (const char* type : {"IntSwissKnife", "SwissKnife"}) {
        // The floating-point type must throw as well, rather than return infinity or NaN.
        for (const char* formula : {"1 / (W - 640)", "1 % 0", "SQRT(-1)"}) {
            LoadFormula(type, formula);
            EXPECT_THAT([&] { Value("F")->ToString(); }, ThrowsMessage<RuntimeException>(HasSubstr("'F'"))) << formula;
        }
    }
}

TEST_F(Formulas, MalformedOnesAreNotImplemented) {
    // The two long ones test depth: 100000 brackets or signs must be refused without exhausting
    // the stack.
    for (const std::string& formula :
         std::vector<std::string>{"", "1 +", "(1", "1 2", "1 ? 2", "Q", "W.Entry.X", "F(1)", "1x",
                                  std::string(100000, '('), std::string(100000, '-') + "1"}) {
        LoadFormula("IntSwissKnife", formula);
        EXPECT_EQ(Mode("F"), NI) << formula.substr(0, 20);
    }
}

}  // namespace
}  // namespace kq::test
