/*
 * Decides by address and port whether a datagram is the camera's: where no port is set, the first
 * sender from the camera's address supplies it.
 */
#include "producer/control/CameraSender.h"

#include "os/NetworkAddress.h"
#include "os/SystemLog.h"
#include "producer/Port.h"

namespace kq::producer {

bool CameraSender::Admits(os::Endpoint sender) {
    if (sender.address == m_camera && !m_port) {
        m_port = sender.port;
    }
    if (sender.address == m_camera && sender.port == *m_port) {
        return true;
    }
    Refuse(sender);
    return false;
}

void CameraSender::Refuse(os::Endpoint sender) {
    // Past this check the address is the camera's, so Admits() has already made sure that m_port
    // holds a value.
    if (sender.address != m_camera || m_told) {
        return;
    }
    m_told = true;
    os::SendToSystemLog(kProducerModel,
                        "A datagram from " + os::FormatIpv4(sender.address) + ":" + std::to_string(sender.port) +
                            " was not taken as the camera's, whose port is " + std::to_string(*m_port) + ".");
}

}  // namespace kq::producer
