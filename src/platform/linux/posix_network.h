#pragma once

#include <memory>

#include "platform/net_socket.h"

namespace ps {

// Non-blocking POSIX sockets; host names are looked up with getaddrinfo on a thread of
// their own, and the result is handed over in poll() on the owner's thread.
class PosixNetworkService final : public NetworkService {
  public:
    std::unique_ptr<NetSocket> createSocket() override;
};

// The socket layer's number for an errno value.
int socketErrorFromErrno(int errnoValue);

}  // namespace ps
