#pragma once

// What a network client needs of the system beyond what its protocol library does: telling a
// name that does not resolve from a peer that refuses, and whether a connected socket holds
// input nobody asked for. One implementation per operating system.

#include <string>

namespace platform {

// Why `host` (a name or a numeric address) does not resolve for TCP port `service`, in the
// resolver's words ("Name or service not known"); empty when it resolves. Blocks for as long as
// the system's resolver takes.
std::string HostLookupProblem(const std::string& host, const std::string& service);

// What waits unread on connected socket `socket`, without waiting and without taking it.
enum class PendingInput {
    None,    // nothing
    Bytes,   // bytes that no request asked for yet
    Closed,  // the peer has closed the connection, or the socket failed
};
PendingInput PeekInput(int socket);

}  // namespace platform
