#pragma once
// The system's word on whether the machine is connected at all: NetworkManager over the
// system bus on Linux, the Network List Manager on Windows.
#include <functional>
#include <memory>

namespace kanvio::platform {

class NetworkStateWatch {
public:
    virtual ~NetworkStateWatch() = default;
    // As the system last said: true only when it has no connection at all.
    virtual bool offline() const = 0;
    // Windows: the INetworkListManagerEvents the system calls (for tests); null elsewhere.
    virtual void* native_sink() { return nullptr; }
};

// Calls `changed` on the calling (UI) thread each time the system's word changes. Null when
// the system cannot be asked (a line in the log says so). Make it on the UI thread, after the
// application object exists: Linux follows the system bus there, and on Windows its apartment
// receives the system's calls (Qt initialises COM there as a single-threaded apartment).
std::unique_ptr<NetworkStateWatch> make_network_state_watch(std::function<void(bool offline)> changed);

} // namespace kanvio::platform
