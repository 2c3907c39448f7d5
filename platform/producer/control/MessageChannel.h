#pragma once

#include "producer/Event.h"
#include "producer/Worker.h"
#include "producer/control/ControlChannel.h"

namespace kq::producer {

/// Receives a camera's event messages on a thread of its own, acknowledges them and posts each once.
/// The camera closes its end when the control privilege is given up.
class MessageChannel {
public:
    MessageChannel(ControlChannel& control, const Route& route, std::shared_ptr<EventQueue> events);

private:
    void ReceiveMessage();

    const os::UdpSocket m_socket;
    CameraSender m_sender;  // the camera does not tell its port; belongs to the worker
    const std::shared_ptr<EventQueue> m_events;
    gev::Bytes m_lastMessage;
    Worker m_worker;
};

}  // namespace kq::producer
