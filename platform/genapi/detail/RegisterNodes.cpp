// The nodes that stand for bytes of a port.

#include <algorithm>
#include <array>
#include <climits>

#include "genapi/detail/Facades.h"
#include "genapi/detail/NodeTypes.h"
#include "genapi/detail/PortNode.h"

namespace GenApi::detail {
namespace {

// Bounds what Length accepts, and with it the buffers that ReadAll and the string writes allocate,
// so a nonsensical length ends in a message and not in a huge allocation.
constexpr int64_t kMaxRegisterLength = int64_t{256} << 20;  // a whole image or firmware file fits
// A longer block passes through uncached, so the bytes kept by one node stay within 65536.
constexpr size_t kMaxCachedLength = size_t{64} << 10;

// Turns a request for bytes into a port access: the address is summed, the length checked, the
// cache tried, and then the port is called. Address and length are worked out anew for an access
// because they may come from other nodes. The derived classes change how the bytes are read as
// text or numbers, but they send their transfers through ReadBytes and WriteBytes, which keep the
// cache rules in one place.
class RegisterNode : public ValueNode, public IRegister, public Container {
public:
    using ValueNode::ValueNode;

    Container* AsContainer() override { return this; }
    const char* MemberTag() const override { return "IntSwissKnife"; }
    // A nested member is one more summand of the address, with the factor 1. The dependence is
    // declared as well, since the address is wrong as soon as the member's value changes.
    void Adopt(Node& member) override {
        member.AddDependant(*this, Dependence::Needs);
        m_terms.push_back({Operand(member), Operand(1)});
    }

    void Load(const Element& element) override {
        static constexpr Keyword<Caching> kCachings[] = {{"NoCache", Caching::None},
                                                         {"WriteAround", Caching::WriteAround}};
        ValueNode::Load(element);
        // Must be set before LoadAddress runs, because Stride copies this operand as the default
        // step of an index.
        m_length = element.Required("pLength");
        m_access = element.AccessMode("AccessMode", RO);
        m_caching = element.Choice("Cachable", kCachings, Caching::WriteThrough);
        Node& port = element.Need(element.Text("pPort"));
        // The static_cast below checks nothing itself, so this test has to come first.
        if (port.GetPrincipalInterfaceType() != intfIPort) {
            throw GenICam::PropertyException("'" + port.GetName() + "' is not a port");
        }
        m_pPort = static_cast<PortNode*>(&port);
        LoadAddress(element);
    }

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }

    void Get(uint8_t* pBuffer, int64_t length, bool /*verify*/, bool ignoreCache) override {
        const NodeMap::Operation operation(Map());
        RequireReadable();
        // Dropping the cache first makes ReadBytes go to the port, which then refills the cache
        // for later readers.
        if (ignoreCache) {
            DropCache();
        }
        // A length below the register's own is allowed and reads from its start; a larger or
        // negative one throws before the port is touched.
        ReadBytes({pBuffer, Fitting(length)});
    }

    void Set(const uint8_t* pBuffer, int64_t length, bool /*verify*/) override {
        Map().Change([&] {
            RequireWritable();
            WriteBytes({pBuffer, Fitting(length)});
        });
    }

    int64_t GetLength() override {
        const NodeMap::Operation operation(Map());
        return static_cast<int64_t>(Length());
    }

    int64_t GetAddress() override {
        const NodeMap::Operation operation(Map());
        return Address();
    }

protected:
    bool IsRegister() const override { return true; }
    // Clears only the flag: ReadBytes tests it before it looks at the stored address and bytes.
    void DropCache() override { m_cache.isValid = false; }

    // The node is as accessible as its own mode and its port allow together, and not at all while
    // the length or a part of the address cannot be read, since then there is no place to access.
    // Without terms all_of is true, so a constant address depends on the length alone.
    EAccessMode InheritedAccess() const override {
        const bool isLocated = m_length.IsReadable() && std::ranges::all_of(m_terms, [](const Term& term) {
                                   return term.value.IsReadable() && term.factor.IsReadable();
                               });
        return Combine(Combine(m_access, m_pPort->Access()), isLocated ? RW : NA);
    }

    size_t Length() const {
        const int64_t length = m_length.Read().Int();
        if (length < 0 || length > kMaxRegisterLength) {
            Fail<GenICam::RuntimeException>("a length of " + std::to_string(length) + " bytes is absurd");
        }
        return static_cast<size_t>(length);
    }

    // Checks a caller's byte count against the current length and returns it as a size. The sign
    // is tested first, because a negative count would turn into a huge one in the cast.
    size_t Fitting(int64_t length) const {
        if (length < 0 || static_cast<size_t>(length) > Length()) {
            Fail<GenICam::OutOfRangeException>(std::to_string(length) + " bytes do not fit its " +
                                               std::to_string(Length()));
        }
        return static_cast<size_t>(length);
    }

    void ReadBytes(std::span<uint8_t> bytes) {
        if (bytes.empty()) {
            return;
        }
        const int64_t address = Address();
        // An uncached register may still reuse its bytes while the map's epoch is that of the last
        // read. The other modes reuse them until the cache is dropped.
        const bool isCurrent = m_cache.isValid && (m_caching != Caching::None || m_readEpoch == Map().Epoch());
        // The address is compared because an index may have moved the register since the last
        // read, and the size because a partial read leaves fewer bytes in the cache than a full
        // one needs.
        if (isCurrent && m_cache.address == static_cast<uint64_t>(address) && m_cache.bytes.size() == bytes.size()) {
            std::ranges::copy(m_cache.bytes, bytes.begin());
            return;
        }
        m_pPort->ReadBytes(address, bytes, *this);
        m_readEpoch = Map().Epoch();
        Remember(address, bytes);
    }

    void WriteBytes(Bytes bytes) {
        if (bytes.empty()) {
            return;
        }
        // Worked out before the cache is given up, so that a failure to read an operand of the
        // address leaves the cache as it was.
        const int64_t address = Address();
        Invalidate();  // first, because after a failed write nobody knows what the device holds
        m_pPort->WriteBytes(address, bytes);
        // Only this mode takes the written bytes for what the device now holds. The others do not
        // remember them, which suits registers that read back something else.
        if (m_caching == Caching::WriteThrough) {
            Remember(address, bytes);
        }
    }

    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> bytes(Length());
        ReadBytes(bytes);
        return bytes;
    }

    gcstring OnReadText() override {
        gcstring text = "0x";
        for (const uint8_t byte : ReadAll()) {
            text += HexText(byte, 2);
        }
        return text;
    }

    void OnWriteText(const gcstring& text, bool /*verify*/) override {
        std::vector<uint8_t> bytes;
        // Takes two digits a round. An odd digit at the end is refused before remove_prefix could
        // run past the end: "0x123" gives 0x12 and then fails on "3".
        for (std::string_view rest = WithoutHexPrefix(text); !rest.empty(); rest.remove_prefix(2)) {
            const auto byte = ParseUnsigned(rest.substr(0, 2), 16);
            if (!byte || rest.size() < 2) {
                Fail<GenICam::InvalidArgumentException>("'" + text + "' is not a row of hexadecimal bytes");
            }
            bytes.push_back(static_cast<uint8_t>(*byte));
        }
        // Fewer bytes than the register has are written to its start and leave the rest alone; an
        // empty row writes nothing.
        WriteBytes({bytes.data(), Fitting(std::ssize(bytes))});
    }

private:
    // None reuses bytes only within one epoch, WriteThrough remembers what was read or written,
    // and WriteAround remembers only what was read.
    enum class Caching { None, WriteThrough, WriteAround };

    // One summand of the address: value times factor.
    struct Term {
        Operand value;
        Operand factor;
    };

    // Constant addresses add up in m_base at once, while references become terms that Address
    // reads at each access. Repeated tags therefore accumulate and do not replace each other.
    void LoadAddress(const Element& element) {
        for (const Element::Child& child : element.Children()) {
            if (child.tag == "Address") {
                m_base += static_cast<uint64_t>(element.ToNumber(child.Text()).Int());
            } else if (child.tag == "pAddress") {
                m_terms.push_back({Operand(element.Need(child.Text())), Operand(1)});
            } else if (child.tag == "pIndex") {
                m_terms.push_back({Operand(element.Need(child.Text())), Stride(element, child)});
            }
        }
    }

    // The step of an index is its constant Offset, else the node named by pOffset, else the
    // register's length. The last case makes an array of adjacent registers: index 3 with a length
    // of 4 adds 12.
    Operand Stride(const Element& element, const Element::Child& index) const {
        if (const std::string_view offset = index.Attribute("Offset"); !offset.empty()) {
            return Operand(element.ToNumber(offset));
        }
        const std::string_view reference = index.Attribute("pOffset");
        return reference.empty() ? m_length : Operand(element.Need(reference));
    }

    // Sums in unsigned arithmetic, where wrapping is defined, so negative terms work too: base
    // 0x1000 with the value -1 and the factor 4 gives 0xFFC.
    int64_t Address() const {
        uint64_t address = m_base;
        for (const Term& term : m_terms) {
            address += static_cast<uint64_t>(term.value.Read().Int()) * static_cast<uint64_t>(term.factor.Read().Int());
        }
        return static_cast<int64_t>(address);
    }

    void Remember(int64_t address, Bytes bytes) {
        if (bytes.size() <= kMaxCachedLength) {
            m_pPort->Fill(m_cache, *this, address, bytes);
        }
    }

    // Null until Load has run; the access check and the transfers use it without a test.
    PortNode* m_pPort = nullptr;
    uint64_t m_base = 0;
    std::vector<Term> m_terms;
    Operand m_length;
    EAccessMode m_access = RO;
    Caching m_caching = Caching::WriteThrough;
    PortNode::Cache m_cache;
    // The map's epoch at the last read from the port, which decides whether an uncached register
    // may reuse its bytes.
    uint64_t m_readEpoch = 0;
};

class StringRegisterNode : public RegisterNode {
public:
    using RegisterNode::RegisterNode;

protected:
    gcstring OnReadText() override {
        const std::vector<uint8_t> bytes = ReadAll();
        // The text ends at the first zero byte, or at the end of the register if there is none.
        return {bytes.begin(), std::ranges::find(bytes, 0)};
    }

    void OnWriteText(const gcstring& text, bool /*verify*/) override {
        // Starts out as zeros over the full length, so a shorter text overwrites the old one
        // completely: "cam" in 16 bytes is followed by 13 zeros. A text that fills the register
        // has no closing zero, and a longer one throws in Fitting before anything is copied.
        std::vector<uint8_t> bytes(Length());
        std::copy_n(text.begin(), Fitting(std::ssize(text)), bytes.begin());
        WriteBytes(bytes);
    }
};

/// A register of up to eight bytes, taken as one word.
class WordRegisterNode : public RegisterNode {
public:
    using RegisterNode::RegisterNode;

    void Load(const Element& element) override {
        RegisterNode::Load(element);
        // Any text but BigEndian means little-endian. The tag is spelled as the GenICam schema
        // spells it, so correcting it here would make big-endian registers read wrongly.
        m_order = element.Text("Endianess") == "BigEndian" ? std::endian::big : std::endian::little;
    }

protected:
    bool IsBigEndian() const { return m_order == std::endian::big; }

    // Keeps the length within 1 to 8, on which the eight-byte buffers below and the shifts in
    // Locate rely.
    size_t WordLength() const {
        const size_t length = Length();
        if (length == 0 || length > sizeof(uint64_t)) {
            Fail<GenICam::RuntimeException>("a number cannot have " + std::to_string(length) + " bytes");
        }
        return length;
    }

    uint64_t ReadWord() {
        std::array<uint8_t, sizeof(uint64_t)> buffer{};
        const std::span bytes(buffer.data(), WordLength());
        ReadBytes(bytes);
        // The bytes 01 02 give 0x0102 in big-endian order and 0x0201 in little-endian order.
        return kq::os::ByteReader(bytes, m_order).Unsigned(bytes.size());
    }

    void WriteWord(uint64_t word) {
        std::array<uint8_t, sizeof(uint64_t)> buffer{};
        const std::span bytes(buffer.data(), WordLength());
        kq::os::ByteWriter(bytes, m_order).Unsigned(word, bytes.size());
        WriteBytes(bytes);
    }

private:
    std::endian m_order = std::endian::little;
};

/// IntReg, and with bit numbers MaskedIntReg and StructEntry.
class IntegerRegisterNode : public WordRegisterNode {
public:
    using WordRegisterNode::WordRegisterNode;

    void Load(const Element& element) override {
        WordRegisterNode::Load(element);
        m_isSigned = element.Text("Sign") == "Signed";
        // A single Bit serves as both ends of the range and takes precedence over LSB and MSB.
        const auto bit = element.Constant("Bit");
        const auto lsb = bit ? bit : element.Constant("LSB");
        const auto msb = bit ? bit : element.Constant("MSB");
        if (lsb.has_value() != msb.has_value()) {
            throw GenICam::PropertyException("LSB and MSB belong together");
        }
        if (lsb) {
            // Sorted because a big-endian description may give the LSB the larger number. Whether
            // the bits fit is left to Locate, as the length may change at run time.
            m_bits = std::minmax({lsb->Int(), msb->Int()});
        }
    }

protected:
    Number OnRead() override {
        const Field field = Locate();
        const uint64_t value = ReadWord() >> field.shift & field.mask;
        // A value in the upper half of the field has its sign bit set. In an 8-bit field 0xF0
        // exceeds 0x7F, so the bits above the mask are filled with ones and the result is -16.
        const bool isNegative = m_isSigned && value > field.mask / 2;
        return isNegative ? value | ~field.mask : value;
    }

    void OnWrite(Number value, bool /*verify*/) override {
        const Field field = Locate();
        // The neighbouring bits have to be read first so that they can be written back unchanged.
        // A whole word has no neighbours, and in a register that cannot be read they are written
        // as zeros.
        const uint64_t others = field.isWholeWord || !IsReadable(InheritedAccess()) ? 0 : ReadWord();
        // Writing 5 to bits 4 to 7 of a little-endian byte that holds 0xAB keeps 0x0B, adds 0x50
        // and sends 0x5B.
        WriteWord((others & ~(field.mask << field.shift)) | (static_cast<uint64_t>(value.Int()) & field.mask)
                                                                << field.shift);
    }

    // For a signed 8-bit field ~0x7F is -128.
    Number OnMin() override { return m_isSigned ? ~(Locate().mask / 2) : 0; }
    // The shift by one drops the sign bit, so 8 bits give 127 signed and 255 unsigned. The cap
    // matters for an unsigned 64-bit field, whose mask is beyond a signed integer.
    Number OnMax() override { return std::min<uint64_t>(Locate().mask >> m_isSigned, kMaxInteger); }

private:
    struct Field {
        int64_t shift;
        uint64_t mask;
        bool isWholeWord;
    };

    // Turns bit numbers into a shift and a mask for the word as ReadWord returns it. In a 16-bit
    // big-endian register, bits 4 to 7 give the shift 15 - 7 = 8 and the mask 0xF. The width is at
    // least 1, since the ends are sorted and the word is not empty, so the mask's shift stays
    // below 64.
    Field Locate() const {
        const auto wordBits = static_cast<int64_t>(WordLength() * CHAR_BIT);
        const auto [first, last] = m_bits.value_or(std::pair<int64_t, int64_t>(0, wordBits - 1));
        if (first < 0 || last >= wordBits) {
            Fail<GenICam::RuntimeException>("its bits lie outside the register");
        }
        const int64_t width = last - first + 1;
        // A big-endian register numbers its bits from the most significant one.
        return {.shift = IsBigEndian() ? wordBits - 1 - last : first,
                .mask = UINT64_MAX >> (std::numeric_limits<uint64_t>::digits - width),
                .isWholeWord = width == wordBits};
    }

    bool m_isSigned = false;
    std::optional<std::pair<int64_t, int64_t>> m_bits;
};

class FloatRegisterNode : public WordRegisterNode {
public:
    using WordRegisterNode::WordRegisterNode;

protected:
    Number OnRead() override {
        return IsSingle() ? double{std::bit_cast<float>(static_cast<uint32_t>(ReadWord()))}
                          : std::bit_cast<double>(ReadWord());
    }

    void OnWrite(Number value, bool /*verify*/) override {
        // A four-byte register rounds to the nearest float, so 0.1 reads back as about
        // 0.100000001.
        WriteWord(IsSingle() ? std::bit_cast<uint32_t>(static_cast<float>(value.Float()))
                             : std::bit_cast<uint64_t>(value.Float()));
    }

    // The qualified call takes this class's limit even where a derived class overrides OnMax.
    Number OnMin() override { return -FloatRegisterNode::OnMax().Float(); }
    Number OnMax() override { return IsSingle() ? double{std::numeric_limits<float>::max()} : kMaxFloat; }

private:
    // Lengths other than 4 and 8 throw here, before the word is read or written.
    bool IsSingle() const {
        const size_t length = Length();
        if (length != sizeof(float) && length != sizeof(double)) {
            Fail<GenICam::RuntimeException>("a float cannot have " + std::to_string(length) + " bytes");
        }
        return length == sizeof(float);
    }
};

// The three integer tags share one class, because bit numbers are optional in its Load.
constexpr NodeType kTypes[] = {
    {"IntReg", Make<AsInteger<IntegerRegisterNode>>},
    {"MaskedIntReg", Make<AsInteger<IntegerRegisterNode>>},
    {"StructEntry", Make<AsInteger<IntegerRegisterNode>>},
    {"FloatReg", Make<AsFloat<FloatRegisterNode>>},
    {"StringReg", Make<AsString<StringRegisterNode>>},
    {"Register", Make<RegisterNode>},
    {"Port", Make<PortNode>},
};

}  // namespace

// The span refers to a constant array of static storage, so it stays valid for the whole run.
std::span<const NodeType> RegisterNodeTypes() {
    return kTypes;
}

}  // namespace GenApi::detail
