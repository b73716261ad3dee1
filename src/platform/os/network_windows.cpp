#include "platform/os/network.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/os/windows_text.h"

namespace platform {
namespace {

// Winsock must be started before its first call; once per process is enough, and it is never
// stopped (a client's sockets may live until the process ends).
bool StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

std::string HostLookupProblem(const std::string& host, const std::string& service) {
    if (!StartWinsock()) {
        return "the system's network layer cannot be started";
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (result == 0) {
        ::freeaddrinfo(found);
        return {};
    }
    return SystemErrorText(static_cast<unsigned long>(result));
}

PendingInput PeekInput(int socket) {
    u_long waiting = 0;
    if (::ioctlsocket(static_cast<SOCKET>(socket), FIONREAD, &waiting) != 0) {
        return PendingInput::Closed;
    }
    // FIONREAD cannot tell a closed connection from an idle one; the next request will.
    return waiting > 0 ? PendingInput::Bytes : PendingInput::None;
}

}  // namespace platform
