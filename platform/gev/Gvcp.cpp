#include "gev/Gvcp.h"

#include "gev/Bootstrap.h"
#include "gev/Gvsp.h"

namespace kq::gev {
namespace {

constexpr std::uint8_t kCommandKey = 0x42;

/// Commands and acknowledges differ only in the meaning of their first two fields.
Bytes EncodePacket(std::uint16_t first, std::uint16_t code, std::uint16_t id, ByteView payload) {
    Bytes packet;
    packet.reserve(kControlHeaderSize + payload.size());
    os::ByteWriter(packet, kWireOrder).U16(first).U16(code).U16(payload.size()).U16(id).Bytes(payload);
    return packet;
}

}  // namespace

Bytes Encode(const Command& command) {
    return EncodePacket(kCommandKey << 8 | command.flags, static_cast<std::uint16_t>(command.opcode), command.id,
                        command.payload);
}

std::optional<Command> ParseCommand(ByteView packet) {
    os::ByteReader reader(packet, kWireOrder);
    const std::uint8_t key = reader.U8();
    Command command;
    command.flags = reader.U8();
    command.opcode = Opcode{reader.U16()};
    const std::uint16_t length = reader.U16();
    command.id = reader.U16();
    command.payload = reader.Bytes(length);
    return reader.Ok() && key == kCommandKey ? std::optional(command) : std::nullopt;
}

Bytes Encode(const Acknowledge& acknowledge) {
    return EncodePacket(static_cast<std::uint16_t>(acknowledge.status),
                        static_cast<std::uint16_t>(acknowledge.answers) + 1, acknowledge.id, acknowledge.payload);
}

std::optional<Acknowledge> ParseAcknowledge(ByteView packet) {
    os::ByteReader reader(packet, kWireOrder);
    Acknowledge acknowledge;
    acknowledge.status = Status{reader.U16()};
    acknowledge.answers = static_cast<Opcode>(reader.U16() - 1);
    const std::uint16_t length = reader.U16();
    acknowledge.id = reader.U16();
    // Some devices refuse with a bare header whose length is still that of the answer they did not give.
    acknowledge.payload = IsError(acknowledge.status) ? reader.Rest() : reader.Bytes(length);
    return reader.Ok() ? std::optional(acknowledge) : std::nullopt;
}

Bytes EncodeWords(std::initializer_list<std::uint32_t> words) {
    Bytes payload;
    os::ByteWriter writer(payload, kWireOrder);
    for (const std::uint32_t word : words) {
        writer.U32(word);
    }
    return payload;
}

std::optional<DeviceIdentity> ParseIdentity(ByteView payload) {
    if (payload.size() < kIdentitySize) {
        return std::nullopt;
    }
    const auto at = [payload](std::uint32_t address) { return os::ByteReader(payload.subspan(address), kWireOrder); };
    return DeviceIdentity{
        .mac = os::MacAddress{at(Bootstrap::MacHigh).U32() & 0xFFFF} << 32 | at(Bootstrap::MacLow).U32(),
        .supportedIpConfiguration = at(Bootstrap::SupportedIpConfiguration).U32(),
        .currentIpConfiguration = at(Bootstrap::CurrentIpConfiguration).U32(),
        .address = at(Bootstrap::CurrentAddress).U32(),
        .mask = at(Bootstrap::CurrentMask).U32(),
        .gateway = at(Bootstrap::CurrentGateway).U32(),
        .manufacturer = at(Bootstrap::ManufacturerName).Text(kNameSize),
        .model = at(Bootstrap::ModelName).Text(kNameSize),
        .version = at(Bootstrap::DeviceVersion).Text(kNameSize),
        .manufacturerInfo = at(Bootstrap::ManufacturerInfo).Text(kManufacturerInfoSize),
        .serial = at(Bootstrap::SerialNumber).Text(kShortNameSize),
        .userName = at(Bootstrap::UserDefinedName).Text(kShortNameSize)};
}

Bytes Encode(const ResendRequest& request, std::uint16_t id) {
    Bytes payload;
    os::ByteWriter writer(payload, kWireOrder);
    writer.U16(request.channel).U16(request.extendedIds ? 0 : request.block).U32(request.first).U32(request.last);
    std::uint8_t flags = 0;
    if (request.extendedIds) {
        writer.U64(request.block);
        flags = CommandFlag::ExtendedIds;
    }
    return Encode(Command{.opcode = Opcode::PacketResend, .flags = flags, .id = id, .payload = payload});
}

std::optional<ResendRequest> ParseResendRequest(const Command& command) {
    os::ByteReader reader(command.payload, kWireOrder);
    ResendRequest request{.channel = reader.U16(),
                          .block = reader.U16(),
                          .first = reader.U32(),
                          .last = reader.U32(),
                          .extendedIds = (command.flags & CommandFlag::ExtendedIds) != 0};
    if (request.extendedIds) {
        request.block = reader.U64();
    } else {
        request.first &= kPacketIdMask;
        request.last &= kPacketIdMask;
    }
    return reader.Ok() ? std::optional(request) : std::nullopt;
}

Bytes Encode(const DeviceEvent& event, std::uint16_t id) {
    Bytes payload;
    os::ByteWriter writer(payload, kWireOrder);
    writer.U16(0).U16(event.id).U16(event.channel).U16(event.block).U64(event.timestamp).Bytes(event.data);
    payload.resize(RoundUpToWord(payload.size()));
    return Encode(
        Command{.opcode = event.data.empty() ? Opcode::Event : Opcode::EventData, .id = id, .payload = payload});
}

std::optional<DeviceEvent> ParseEvent(ByteView packet) {
    const auto command = ParseCommand(packet);
    if (!command || (command->opcode != Opcode::Event && command->opcode != Opcode::EventData)) {
        return std::nullopt;
    }
    os::ByteReader reader(command->payload, kWireOrder);
    reader.Skip(sizeof(std::uint16_t));
    DeviceEvent event{.id = reader.U16(), .channel = reader.U16(), .block = reader.U16()};
    if ((command->flags & CommandFlag::ExtendedIds) != 0) {
        event.block = static_cast<std::uint16_t>(reader.U64());
    }
    event.timestamp = reader.U64();
    if (command->opcode == Opcode::EventData) {
        const ByteView data = reader.Rest();
        event.data.assign(data.begin(), data.end());
    }
    return reader.Ok() ? std::optional(event) : std::nullopt;
}

}  // namespace kq::gev
