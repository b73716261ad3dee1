/*
 * Queries the system resolver and the socket, and turns their results into text or a PendingInput
 * value.
 */
#include "platform/os/network.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

namespace platform {

std::string HostLookupProblem(const std::string& host, const std::string& service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (result == 0) {
        ::freeaddrinfo(found);
        return {};
    }
    return ::gai_strerror(result);
}

PendingInput PeekInput(int socket) {
    char byte = 0;
    // MSG_PEEK leaves the byte queued for the next real read; MSG_DONTWAIT makes an idle socket
    // fail with EAGAIN instead of blocking.
    const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) {
        return PendingInput::Bytes;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return PendingInput::None;
    }
    // Either 0, the peer's orderly shutdown, or another error.
    return PendingInput::Closed;
}

}  // namespace platform
