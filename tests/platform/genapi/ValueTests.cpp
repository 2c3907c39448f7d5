/*
 * Checks how node values map to bytes on the port and back: integers, fields, floats, strings,
 * converters, enumerations and the text of the description itself. The tests load a small
 * description, act through the typed interfaces and then compare the port's memory or its list of
 * writes. Expected numbers are worked out by hand from the byte layout, so a change to an address,
 * a length or a bit range in the XML means working them out again.
 */
#include <cmath>
#include <optional>

#include "NodeMapFixture.h"
#include "support/XmlTexts.h"

namespace kq::test {
namespace {

using Values = NodeMapFixture;
using Write = MemoryPort::Access;

TEST_F(Values, IntegerRegistersHonourByteOrderBitNumberingAndSign) {
    const std::string little = Tag("Endianess", "LittleEndian");
    const std::string isSigned = Tag("Sign", "Signed");
    const struct {
        std::string extra;
        int64_t read, min, max, write;
        uint32_t after;
    } cases[] = {
        {"", 0x12F45678, 0, 0xFFFFFFFF, 0xA1B2C3D4, 0xA1B2C3D4},
        {little, 0x7856F412, 0, 0xFFFFFFFF, 0xA1B2C3D4, 0xD4C3B2A1},
        {little + isSigned + Tag("Length", "2"), -0x0BEE, -32768, 32767, -2, 0xFEFF5678},
        {"<LSB>15</LSB><MSB>8</MSB>", 0xF4, 0, 255, 0x01, 0x12015678},
        {"<LSB>11</LSB><MSB>8</MSB>" + isSigned, -1, -8, 7, -8, 0x12845678},
        {"<Bit>31</Bit>", 0, 0, 1, 1, 0x12F45679},
        {"<LSB>4</LSB><MSB>11</MSB>" + little, 0x41, 0, 255, 0xAB, 0xB2FA5678},
        {Tag("Length", "8"), 0x12F45678'00000000, 0, INT64_MAX, INT64_MAX, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        // The port outlives each Load, so the word must be restored. The word after it is not, and
        // the eight-byte case writes to that one as well.
        port.SetWord(0x100, 0x12F45678);
        Load(RegisterXml("R", 0x100, c.extra, "MaskedIntReg"));
        EXPECT_EQ(Int("R")->GetValue(), c.read);
        EXPECT_EQ(Int("R")->GetMin(), c.min);
        EXPECT_EQ(Int("R")->GetMax(), c.max);
        // Fields must leave their neighbours alone: writing 1 to bits 8 to 15 turns 12F45678 into
        // 12015678.
        Int("R")->SetValue(c.write);
        EXPECT_EQ(port.Word(0x100), c.after);
    }
}

TEST_F(Values, MarkedPortTurnsBytesAroundUnlessTheDeviceIsBigEndian) {
    const std::string nodes = NodeXml("Port", "Marked", Tag("SwapEndianess", "Yes")) +
                              NodeXml("IntReg", "R",
                                      "<Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>"
                                      "<pPort>Marked</pPort><Cachable>WriteThrough</Cachable>"
                                      "<Endianess>BigEndian</Endianess>");
    const struct {
        std::optional<std::endian> device;
        int64_t read;
        uint32_t after;
    } cases[] = {
        {std::nullopt, 0x78563412, 0xD4C3B2A1},
        {std::endian::little, 0x78563412, 0xD4C3B2A1},
        {std::endian::big, 0x12345678, 0xA1B2C3D4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device ? static_cast<int>(*c.device) : -1);
        port.SetWord(0x100, 0x12345678);
        Load(nodes);
        // Load has connected the port under its default name; the marked port needs a connection
        // of its own.
        ASSERT_TRUE(map->Connect(&port, "Marked"));
        if (c.device) {
            map->SetDeviceByteOrder(*c.device);
        }
        EXPECT_EQ(Int("R")->GetValue(), c.read);
        Int("R")->SetValue(0xA1B2C3D4);
        EXPECT_EQ(port.Word(0x100), c.after);
    }

    // What was read before the device said so is not kept.
    port.SetWord(0x100, 0x12345678);
    Load(nodes);
    ASSERT_TRUE(map->Connect(&port, "Marked"));
    EXPECT_EQ(Int("R")->GetValue(), 0x78563412);
    map->SetDeviceByteOrder(std::endian::big);
    EXPECT_EQ(Int("R")->GetValue(), 0x12345678);
}

TEST_F(Values, FieldsOfOneWordDoNotUndoEachOther) {
    // The struct's address is 0x10 plus the 0x10 from K, so its fields share the word at 0x20 with
    // Low.
    Load(R"(<Group Comment="g"><StructReg Comment="s">
              <Address>0x10</Address><IntSwissKnife Name="K"><Formula>0x10</Formula></IntSwissKnife>
              <Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>
              <StructEntry Name="High"><LSB>15</LSB><MSB>0</MSB></StructEntry>
              <StructEntry Name="Flag"><AccessMode>RO</AccessMode><Bit>16</Bit></StructEntry>
            </StructReg></Group>)" +
         RegisterXml("Low", 0x20, "<LSB>31</LSB><MSB>24</MSB>", "MaskedIntReg"));
    Int("Low")->SetValue(1);
    Int("High")->SetValue(0xBEEF);
    // Low's first write left it with the word 0x00000001. If it reused that instead of the word as
    // High changed it, this write would clear 0xBEEF.
    Int("Low")->SetValue(2);
    EXPECT_EQ(port.Word(0x20), 0xBEEF0002);
    // An entry's own access mode takes precedence over that of the struct.
    EXPECT_EQ(Mode("Flag"), RO);
}

TEST_F(Values, AddressIsTheSumOfAllItsTerms) {
    Load(NodeXml("Integer", "Base", "<Value>0x1000</Value>") + NodeXml("Integer", "Sel", "<Value>2</Value>") +
         NodeXml("Integer", "Stride", "<Value>0x100</Value>") +
         RegisterXml("R", 0x20, R"(<Address>0x4000</Address><pAddress>Base</pAddress>
             <IntSwissKnife Name="K"><pVariable Name="S">Sel</pVariable><Formula>S*0x400</Formula></IntSwissKnife>
             <pIndex Offset="0x20">Sel</pIndex><pIndex pOffset="Stride">Sel</pIndex><pIndex>Sel</pIndex>)"));
    Int("R")->SetValue(7);
    EXPECT_THAT(port.writes, ElementsAre(Write{0x5A68, {0, 0, 0, 7}}));
    // With Sel = 0 just the fixed terms remain, 0x5020. The 7 cached for the old address must not
    // be returned.
    Int("Sel")->SetValue(0);
    port.SetWord(0x5020, 9);
    EXPECT_EQ(Int("R")->GetValue(), 9);
}

TEST_F(Values, WritesVerifyRangeAndIncrementAndReachTheCopies) {
    port.SetWord(8, 100);
    Load(NodeXml("Integer", "Width",
                 "<pValueCopy>Copy</pValueCopy><pValue>R</pValue><Min>4</Min><pMax>Max</pMax><Inc>8</Inc>") +
         RegisterXml("R", 0) + RegisterXml("Copy", 4) + RegisterXml("Max", 8));
    // Valid values are 4, 12, 20 up to 100, because the increment counts from the minimum. So 8 is
    // refused although it is a multiple of 8, and 108 fits the steps but exceeds the maximum.
    for (const int64_t refused : {-4, 8, 108}) {
        EXPECT_THAT([&] { Int("Width")->SetValue(refused); }, ThrowsMessage<OutOfRangeException>(HasSubstr("Width")));
    }
    EXPECT_THAT(port.writes, IsEmpty());
    Int("Width")->SetValue(100);
    // The main value is written before the copy, although the description names the copy first.
    EXPECT_THAT(port.writes, ElementsAre(Write{0, {0, 0, 0, 100}}, Write{4, {0, 0, 0, 100}}));
    // Without verification a value outside the limits gets through; a verifying read then reports
    // it.
    Int("Width")->SetValue(3, false);
    EXPECT_EQ(Int("Width")->GetValue(), 3);
    EXPECT_THROW(Int("Width")->GetValue(true), OutOfRangeException);
}

TEST_F(Values, IndexChoosesAmongValues) {
    Load(NodeXml("Integer", "Sel", "<Value>0</Value>") + RegisterXml("R", 0, Tag("Length", "1")) +
         NodeXml("Float", "F", R"(<pIndex>Sel</pIndex><ValueIndexed Index="0">1.5</ValueIndexed>
             <pValueIndexed Index="1">R</pValueIndexed><ValueDefault>-1</ValueDefault>)"));
    // With Sel = 0 the number is kept in the node itself, in place of the 1.5, and is found again
    // at the end.
    Float("F")->SetValue(2.5);
    Int("Sel")->SetValue(1);
    // The target is an integer register of one byte, so 41.7 is rounded to 42 and the maximum
    // becomes 255.
    Float("F")->SetValue(41.7);
    EXPECT_THAT(port.writes, ElementsAre(Write{0, {42}}));
    EXPECT_EQ(Float("F")->GetMax(), 255);
    Int("Sel")->SetValue(5);
    EXPECT_EQ(Float("F")->GetValue(), -1);
    Int("Sel")->SetValue(0);
    EXPECT_EQ(Float("F")->GetValue(), 2.5);
}

// The first formula turns the converter's value, FROM, into the raw one; the second turns the raw
// value, TO, back.
std::string ConverterXml(const char* type, const char* name, const char* raw, const char* to, const char* from,
                         const char* slope = "Automatic") {
    return NodeXml(type, name,
                   Tag("FormulaTo", to) + Tag("FormulaFrom", from) + Tag("pValue", raw) + Tag("Slope", slope));
}

TEST_F(Values, ConvertersCarryValuesAndLimits) {
    Load(RegisterXml("R", 0) +
         NodeXml("Integer", "Ticks", "<pValue>R</pValue><Min>10</Min><Max>1000</Max><Inc>2</Inc>") +
         NodeXml("Integer", "Free", "<Value>1</Value>") +
         ConverterXml("Converter", "Exposure", "Ticks", "FROM / 2.5", "TO * 2.5", "Increasing") +
         ConverterXml("Converter", "Rate", "R", "1e6 / FROM", "1e6 / TO") +
         ConverterXml("Converter", "Wave", "Ticks", "ASIN(FROM)", "SIN(TO)", "Varying") +
         ConverterXml("IntConverter", "Left", "Ticks", "1000 - FROM", "1000 - TO", "Decreasing") +
         ConverterXml("IntConverter", "Bytes", "Free", "FROM / 4", "TO * 4"));
    // The limits are those of Ticks, converted: 10 * 2.5 and 1000 * 2.5.
    EXPECT_EQ(Float("Exposure")->GetMin(), 25);
    EXPECT_EQ(Float("Exposure")->GetMax(), 2500);
    Float("Exposure")->SetValue(103);  // 41.2 ticks, and only even ones are valid
    EXPECT_EQ(port.Word(0), 42U);
    EXPECT_EQ(Float("Exposure")->GetValue(), 105);
    EXPECT_THROW(Float("Exposure")->SetValue(2501), OutOfRangeException);
    // NaN is refused even when verification is off, as no integer can stand for it.
    EXPECT_THROW(Float("Exposure")->SetValue(NAN, false), OutOfRangeException);

    // Raw 0 gives no result for 1e6 / TO, so the maximum comes from raw 1.
    EXPECT_EQ(Float("Rate")->GetMax(), 1e6);
    Float("Rate")->SetValue(25);
    EXPECT_EQ(port.Word(0), 40000U);
    // A varying slope may peak between the ends, so converting the two raw limits would prove
    // nothing and the range is left open.
    EXPECT_LT(Float("Wave")->GetMin(), -1e300);
    // With a falling slope the limits change places: raw 1000 gives the minimum 0 and raw 10 the
    // maximum 990.
    EXPECT_EQ(Int("Left")->GetMin(), 0);
    EXPECT_EQ(Int("Left")->GetMax(), 990);
    // Free has no limits, and four times the 64-bit range does not fit into 64 bits, so the result
    // stops at the ends.
    EXPECT_EQ(Int("Bytes")->GetMin(), INT64_MIN);
    EXPECT_EQ(Int("Bytes")->GetMax(), INT64_MAX);
}

TEST_F(Values, FractionalIntegerLimitsAreRoundedInwardsSoThatTheyCanBeWritten) {
    const std::string word = RegisterXml("R", 0);
    const std::string half = RegisterXml("R", 0, Tag("Length", "2"));
    const struct {
        std::string nodes;
        int64_t min, max, rawAtMin, rawAtMax;
    } cases[] = {
        {word + ConverterXml("IntConverter", "K", "R", "FROM * 4.0", "TO / 4.0", "Increasing"), 0, 1073741823, 0,
         4294967292},
        {half + ConverterXml("IntConverter", "K", "R", "FROM * 10.0 - 1", "(TO + 1) / 10.0", "Increasing"), 1, 6553, 9,
         65529},
        {half + ConverterXml("IntConverter", "K", "R", "65536 - FROM * 10.0", "(65536 - TO) / 10.0", "Decreasing"), 1,
         6553, 65526, 6},
        {word + NodeXml("Float", "F", "<pValue>R</pValue><Min>0.5</Min><Max>10.5</Max>") +
             NodeXml("Integer", "K", "<pValue>F</pValue>"),
         1, 10, 1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        Load(c.nodes);
        EXPECT_EQ(Int("K")->GetMin(), c.min);
        EXPECT_EQ(Int("K")->GetMax(), c.max);
        // Both limits are written back, which proves that the reported range is usable and not
        // just plausible.
        EXPECT_NO_THROW(Int("K")->SetValue(Int("K")->GetMin()));
        EXPECT_EQ(Int("R")->GetValue(), c.rawAtMin);
        EXPECT_NO_THROW(Int("K")->SetValue(Int("K")->GetMax()));
        EXPECT_EQ(Int("R")->GetValue(), c.rawAtMax);
    }
}

TEST_F(Values, FloatBooleanAndStringRegisters) {
    Load(RegisterXml("F", 0, "", "FloatReg") + RegisterXml("D", 8, Tag("Length", "8"), "FloatReg") +
         RegisterXml("R", 16) +
         NodeXml("Boolean", "B", "<pValue>R</pValue><OnValue>5</OnValue><OffValue>3</OffValue>") +
         RegisterXml("Text", 20, "", "StringReg") + NodeXml("String", "S", "<pValue>Text</pValue>"));
    Float("F")->SetValue(1.5);
    Float("D")->SetValue(-2);
    CBooleanPtr(Node("B"))->SetValue(false);
    EXPECT_FALSE(CBooleanPtr(Node("B"))->GetValue());
    CBooleanPtr(Node("B"))->SetValue(true);
    CStringPtr(Node("S"))->SetValue("ab");
    // 1.5 is 0x3F800000 plus half a step of mantissa, 0x3FC00000, and -2 in eight bytes starts
    // with C0. The boolean writes its own off and on values, 3 and 5, and the short text is filled
    // up with zeros.
    EXPECT_THAT(port.writes,
                ElementsAre(Write{0, {0x3F, 0xC0, 0, 0}}, Write{8, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
                            Write{16, {0, 0, 0, 3}}, Write{16, {0, 0, 0, 5}}, Write{20, {'a', 'b', 0, 0}}));
    EXPECT_EQ(Float("F")->GetValue(false, true), 1.5);

    // Four characters fill the register completely, so reading it back must not depend on a
    // terminating zero.
    Value("S")->FromString("full");
    EXPECT_EQ(Value("S")->ToString(false, true), "full");
    EXPECT_THROW(Value("S")->FromString("fuller"), OutOfRangeException);
    EXPECT_EQ(CRegisterPtr(Node("Text"))->GetLength(), 4);
}

TEST_F(Values, RegisterTransfersMayBeShorterButNotLonger) {
    Load(NodeXml("Integer", "Size", "<Value>6</Value>") +
         NodeXml("Register", "R",
                 "<Address>0</Address><pLength>Size</pLength><AccessMode>RW</AccessMode><pPort>Device</pPort>"));
    const CRegisterPtr reg = Node("R");
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
    reg->Set(bytes, 6);
    // A shorter transfer starts at the register's address again and leaves the rest: 6 and 7
    // replace 1 and 2, and bytes 3 to 6 stay.
    reg->Set(bytes + 5, 2);
    EXPECT_EQ(port.writes.back(), (Write{0, {6, 7}}));
    EXPECT_EQ(reg->ToString(), "0x060703040506");
    EXPECT_THROW(reg->Set(bytes, 7), OutOfRangeException);
}

TEST_F(Values, IntegersAreWrittenInTheirRepresentation) {
    const std::tuple<const char*, const char*, int64_t> cases[] = {{"Linear", "-12", -12},
                                                                   {"HexNumber", "0xbeef", 0xBEEF},
                                                                   {"IPV4Address", "192.168.0.7", 0xC0A80007},
                                                                   {"MACAddress", "02:4b:51:00:0a:ff", 0x024B51000AFF}};
    for (const auto& [representation, text, value] : cases) {
        Load(NodeXml("Integer", "Raw", "<Value>0</Value>" + Tag("Representation", representation)) +
             NodeXml("Integer", "I", "<pValue>Raw</pValue>"));
        Value("I")->FromString(text);
        EXPECT_EQ(Int("I")->GetValue(), value);
        EXPECT_EQ(Value("I")->ToString(), text);
        // No representation accepts this text: 400 exceeds a byte of an address, and the other
        // formats have no such dots.
        EXPECT_THROW(Value("I")->FromString("1.2.3.400"), InvalidArgumentException);
    }
}

TEST_F(Values, EnumerationsOfferOnlyAvailableEntries) {
    Load(RegisterXml("R", 0) + NodeXml("Integer", "HasColour", "<Value>0</Value>") +
         NodeXml("Enumeration", "Format", R"(
        <EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry>
        <EnumEntry Name="EnumEntry_Format_RGB8"><pIsAvailable>HasColour</pIsAvailable><Value>0x02180014</Value></EnumEntry>
        <pValue>R</pValue>)"));
    Watch({"Format"});
    EXPECT_THAT(Enum("Format")->GetSymbolics(), ElementsAre("Mono8"));
    EXPECT_EQ(Enum("Format")->GetEntries().at(1)->GetAccessMode(), NA);
    // A known entry that is unavailable is an access error, by name or by number. An unknown
    // number is out of range, and an unknown name is an invalid argument.
    EXPECT_THROW(Enum("Format")->FromString("RGB8"), AccessException);
    EXPECT_THROW(Enum("Format")->SetIntValue(0x02180014), AccessException);
    EXPECT_THROW(Enum("Format")->SetIntValue(5), OutOfRangeException);
    EXPECT_THROW(Enum("Format")->FromString("YUV"), InvalidArgumentException);

    Int("HasColour")->SetValue(1);
    // The entry's availability depends on HasColour, so the change reaches the enumeration as
    // well.
    EXPECT_THAT(notified, ElementsAre("Format"));
    Enum("Format")->FromString("RGB8");
    EXPECT_EQ(port.Word(0), 0x02180014U);
    EXPECT_EQ(Enum("Format")->ToString(), "RGB8");
}

TEST_F(Values, TextIsAllCharacterDataWhateverCommentsOrCdataSplitIt) {
    const std::string five = NodeXml("Integer", "V", "<Value>5</Value>");
    const struct {
        std::string nodes;
        std::string read;
    } cases[] = {
        {five + NodeXml("IntSwissKnife", "K",
                        "<pVariable Name='V'>V</pVariable><Formula>(((<!-- W &amp;&amp; -->V )) )? 1 : 0</Formula>"),
         "1"},
        {NodeXml("Integer", "K", "<Value>1<!-- a --><!-- b -->23</Value>"), "123"},
        {RegisterXml("K", 0, "<Address>0x1<?page two?>00</Address>"), "77"},
        {NodeXml("Integer", "GainRaw", "<Value>9</Value>") +
             NodeXml("Integer", "K", "<pValue>Gain<!-- formerly GainAbs -->Raw</pValue>"),
         "9"},
        {five + NodeXml("IntSwissKnife", "K", "<pVariable Name='V'>V</pVariable><Formula>V <![CDATA[<]]> 4</Formula>"),
         "0"},
        {NodeXml("String", "K", "<Value> ab<![CDATA[<c>]]><!-- -->d </Value>"), "ab<c>d"},
        {RegisterXml("R", 0x100) +
             NodeXml("Enumeration", "K",
                     "<EnumEntry Name='Seven'><Value>7<!-- 0x -->7</Value></EnumEntry><pValue>R</pValue>"),
         "Seven"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        port.SetWord(0x100, 77);
        Load(c.nodes);
        // A case that throws is recorded as a failure, so that the remaining ones still run.
        try {
            EXPECT_EQ(Value("K")->ToString(), c.read);
        } catch (const GenericException& e) {
            ADD_FAILURE() << e.what();
        }
    }
    for (const auto& [markup, text] : kSplitTexts) {
        SCOPED_TRACE(markup);
        Load(NodeXml("Integer", "K", std::string("<Value>") + markup + "</Value>") +
             NodeXml("String", "S", std::string("<Value> a<!-- x --> <?y?> ") + markup + " </Value>"));
        EXPECT_EQ(Value("K")->ToString(), text);
        EXPECT_EQ(Value("S")->ToString(), std::string("a  ") + text);
    }
}

TEST_F(Values, DescribesTheDeviceAndItsNodes) {
    // Gain is named twice and Gone does not exist, yet the category lists one feature. The X
    // inside the extension must not disturb the parsing of Gain.
    Load(CategoryXml("Root", {"Gain", "Gone", "Gain"}) + NodeXml("Float", "Gain", R"(<Extension><X/></Extension>
        <ToolTip> a &amp; b </ToolTip><Description><![CDATA[x < y]]></Description><Visibility>Guru</Visibility><Value>1</Value>)"));
    EXPECT_EQ(map->GetVendorName() + map->GetModelName(), "AcmeEye");
    EXPECT_EQ(map->GetDeviceVersion().major, 3);
    EXPECT_EQ(Node("Gain")->GetToolTip(), "a & b");
    EXPECT_EQ(Node("Gain")->GetDescription(), "x < y");
    EXPECT_EQ(Node("Gain")->GetVisibility(), Guru);
    EXPECT_THAT(Node("Gain")->GetParents(), ElementsAre(Node("Root")));
    EXPECT_THAT(CCategoryPtr(Node("Root"))->GetFeatures(), ElementsAre(Value("Gain").Get()));
    // Gain is a float, so the integer pointer is empty, and using it throws this message.
    EXPECT_THAT([&] { Int("Gain")->GetValue(); }, ThrowsMessage<LogicalErrorException>("NULL pointer dereferenced"));
}

}  // namespace
}  // namespace kq::test
