// The network's state on Windows: the Network List Manager's word, read once at start and then
// heard through its ConnectivityChanged events. The manager calls the subscribing apartment,
// the UI thread's, through that thread's message loop, which the program's event loop runs.
#include <windows.h>

#include <netlistmgr.h>
#include <ocidl.h>

#include <string>

#include "core/base/log.hpp"
#include "platform/com_scope_win.hpp"
#include "platform/network_state.hpp"

namespace kanvio::platform {

namespace {

// Only "no connection at all" is offline: a network without the internet may still reach
// the service (a proxy, a private network).
bool disconnected(NLM_CONNECTIVITY connectivity) { return connectivity == NLM_CONNECTIVITY_DISCONNECTED; }

// The object the manager calls. It may outlive the watch by the manager's own references;
// the watch cuts it off first.
class Sink final : public ComObject<INetworkListManagerEvents> {
public:
    explicit Sink(std::function<void(NLM_CONNECTIVITY)> heard) : _heard(std::move(heard)) {}

    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
        if (_heard) _heard(connectivity);
        return S_OK;
    }
    void cut_off() { _heard = nullptr; }

private:
    bool answers(REFIID iid) const override { return iid == IID_INetworkListManagerEvents; }

    std::function<void(NLM_CONNECTIVITY)> _heard;
};

class ListManagerWatch : public NetworkStateWatch {
public:
    explicit ListManagerWatch(std::function<void(bool)> changed) : _changed(std::move(changed)) {}
    ~ListManagerWatch() override {
        if (_point && _cookie != 0) _point->Unadvise(_cookie);
        if (_sink) _sink->cut_off();
    }
    ListManagerWatch(const ListManagerWatch&) = delete;
    ListManagerWatch& operator=(const ListManagerWatch&) = delete;

    // False with a line in the log when the manager cannot be had or asked.
    bool start() {
        auto fail = [](const char* what, HRESULT hr) {
            log::Channel("network").warning(std::string("The Network List Manager ") + what + " (" + hresult_code(hr) +
                                            "): passes run whatever the network's state");
            return false;
        };
        ComRef<INetworkListManager> manager;
        HRESULT hr = CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                      manager.put_void());
        if (FAILED(hr)) return fail("cannot be had", hr);
        NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
        hr = manager->GetConnectivity(&connectivity);
        if (FAILED(hr)) return fail("does not tell the connectivity", hr);
        _offline = disconnected(connectivity);

        const auto container = manager.as<IConnectionPointContainer>(IID_IConnectionPointContainer);
        if (!container) return fail("has no events", E_NOINTERFACE);
        hr = container->FindConnectionPoint(IID_INetworkListManagerEvents, _point.put());
        if (FAILED(hr)) return fail("has no connectivity events", hr);
        _sink = ComRef<Sink>(new Sink([this](NLM_CONNECTIVITY c) { _heard(c); }));
        hr = _point->Advise(_sink.get(), &_cookie);
        if (FAILED(hr)) {
            _cookie = 0;
            return fail("takes no subscription", hr);
        }
        return true;
    }

    bool offline() const override { return _offline; }
    void* native_sink() override { return static_cast<INetworkListManagerEvents*>(_sink.get()); }

private:
    void _heard(NLM_CONNECTIVITY connectivity) {
        const bool offline = disconnected(connectivity);
        if (offline == _offline) return; // a change between kinds of connection
        _offline = offline;
        if (_changed) _changed(offline);
    }

    std::function<void(bool)> _changed;
    bool _offline = false;
    ComRef<IConnectionPoint> _point;
    ComRef<Sink> _sink;
    DWORD _cookie = 0;
};

} // namespace

std::unique_ptr<NetworkStateWatch> make_network_state_watch(std::function<void(bool offline)> changed) {
    auto watch = std::make_unique<ListManagerWatch>(std::move(changed));
    if (!watch->start()) return nullptr;
    return watch;
}

} // namespace kanvio::platform
