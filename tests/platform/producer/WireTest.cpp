// Producer and simulator share their packet code, so a third party has to say that it is GigE Vision: tshark.

#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>

#include <fstream>
#include <set>

#include "os/UdpSocket.h"
#include "platform/producer/Consumer.h"

namespace kq::test {
namespace {

using testing::IsSupersetOf;
using Lines = std::set<std::string>;

/// Records the frames on loopback from its construction on.
class Capture {
public:
    // Protocol 0 keeps the socket deaf until bind names a protocol and an interface, so the
    // options below apply from the first recorded frame on.
    Capture() : m_socket(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)) {
        const int yes = 1;
        const int bufferSize = 4 << 20;
        // On loopback a packet passes once going out and once coming in; without this option each
        // would be recorded twice.
        setsockopt(m_socket.Get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &yes, sizeof(yes));
        // Nothing reads the socket before Save, so the whole session has to wait in this buffer of
        // 4 MiB.
        setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize));
        const sockaddr_ll loopback{.sll_family = AF_PACKET,
                                   .sll_protocol = htons(ETH_P_IP),
                                   .sll_ifindex = static_cast<int>(if_nametoindex("lo"))};
        // Without the needed privilege there is no socket, and then bind fails too, so this one
        // result covers all the steps before it.
        m_works = bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&loopback), sizeof(loopback)) == 0;
    }

    bool Works() const { return m_works; }

    /// Moves what has been recorded into a pcap file.
    void Save() {
        constexpr std::uint32_t kMagic = 0xA1B2C3D4;
        constexpr std::uint32_t kEthernet = 1;
        // 128 KiB hold even the largest IP packet with its Ethernet header.
        Bytes frame(0x20000);
        Bytes file;
        // A pcap reader learns the byte order from the magic number, so the native one will do.
        os::ByteWriter writer(file, std::endian::native);
        writer.U32(kMagic).U16(2).U16(4).U64(0).U32(frame.size()).U32(kEthernet);
        // The read does not block, so an empty queue ends the loop. Time stamps stay 0, as no
        // check looks at them.
        for (ssize_t size = 0; (size = recv(m_socket.Get(), frame.data(), frame.size(), MSG_DONTWAIT)) > 0;) {
            writer.U64(0).U32(size).U32(size).Bytes(os::ByteView(frame).first(size));
        }
        std::ofstream(m_path, std::ios::binary) << std::string(file.begin(), file.end());
    }

    /// The different values that tshark finds for some fields, among the packets that pass a filter.
    Lines Dissect(const std::string& filter, const std::string& fields) const {
        const std::string command =
            "tshark -n -r '" + m_path + "' -Y '" + filter + "' -T fields -E separator=, " + fields + " 2>/dev/null";
        FILE* output = popen(command.c_str(), "r");
        Lines lines;
        // The leading blank in the format skips the line break left by the previous round; 255
        // characters leave room for the terminating zero.
        for (char line[256]; std::fscanf(output, " %255[^\n]", line) == 1;) {
            lines.insert(line);
        }
        // A tshark that is absent or rejects the filter would otherwise look like an empty result,
        // which one of the checks expects.
        EXPECT_EQ(pclose(output), 0) << command;
        return lines;
    }

private:
    const os::Descriptor m_socket;
    const std::string m_path = Sandbox::Folder() / "capture.pcap";
    bool m_works = false;
};

using Wire = Consumer;

TEST_F(Wire, WholeSessionIsGigEVisionToAnIndependentDissector) {
    // Recording starts before the camera is plugged in, so that discovery is in the capture.
    Capture capture;
    if (!capture.Works()) {
        GTEST_SKIP() << "capturing needs root or a network namespace";
    }
    PlugIn(
        {.identity = {.serial = "WIRE1", .mac = 0x024558010203}, .width = 200, .height = 100, .format = "BayerGB12"});
    OpenDevice();
    OpenStream(/*negotiate=*/true);
    m_features.emplace(m_port);
    m_features->Set("DeviceUserID", "name");
    m_features->Set("TriggerMode", "On");
    m_features->Set("EventNotification", "On");
    m_camera->StampFrames({0x1234});
    // Two neighbouring packets are lost once, which should lead to a single request for the range
    // 2 to 3.
    m_camera->SetFaults(OnStreamPacket([](const gev::StreamPacket& packet, Bytes& bytes) {
        if (!packet.resent && (packet.id == 2 || packet.id == 3)) {
            bytes.clear();
        }
    }));
    QueueNew(1);
    Start();
    EXPECT_FALSE(Snap().info.incomplete);
    // The event travels apart from the image, so closing right after the frame could cut off its
    // acknowledgement.
    ASSERT_TRUE(Eventually([&] { return m_camera->GetCounters().eventsAcknowledged == 1; }));
    Check(DevClose(m_device));
    capture.Save();

    // Also lists UDP packets that tshark takes for neither protocol; ICMP is exempt because its
    // errors quote the UDP header they answer.
    EXPECT_EQ(capture.Dissect("_ws.malformed || _ws.expert.severity >= warning || (udp && !icmp && !gvcp && !gvsp)",
                              "-e frame.number -e _ws.col.Info"),
              Lines{});
    // An acknowledgement has the number of its command plus one. The resend request 0x0040 stands
    // alone, as it is answered by the packets themselves.
    EXPECT_EQ(capture.Dissect("gvcp", "-e gvcp.cmd.command -e gvcp.ack"),
              (Lines{"0x0002,", ",0x0003", "0x0040,", "0x0080,", ",0x0081", "0x0082,", ",0x0083", "0x0084,", ",0x0085",
                     "0x0086,", ",0x0087", "0x00c0,", ",0x00c1"}));
    EXPECT_EQ(capture.Dissect(
                  "gvcp.ack == 3",
                  "-e gvcp.cmd.discovery.devicemacaddress -e gvcp.bootstrap.currentip -e gvcp.bootstrap.serialnumber"),
              Lines{"02:45:58:01:02:03,127.0.0.2,WIRE1"});
    // Timing may cause further requests, so only the expected one is demanded.
    EXPECT_THAT(
        capture.Dissect("gvcp.cmd.command == 0x40",
                        "-e gvcp.cmd.resend.blockid -e gvcp.cmd.resend.firstpacketid -e gvcp.cmd.resend.lastpacketid"),
        IsSupersetOf({"0x0001,0x000002,0x000003"}));
    EXPECT_EQ(capture.Dissect("gvsp.format == 1", "-e gvsp.pixel -e gvsp.sizex -e gvsp.sizey -e gvsp.timestamp"),
              Lines{"0x01100012,200,100,0x0000000000001234"});
}

}  // namespace
}  // namespace kq::test
