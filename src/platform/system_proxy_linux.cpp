#include <dlfcn.h>
#include <proxy.h>

#include <mutex>

#include "core/base/log.hpp"
#include "platform/system_proxy.hpp"

namespace kanvio::platform {

namespace {

// libproxy is opened on the first request that needs it, not linked: it loads its desktop
// modules (and GNOME's starts a helper process), which is no part of the start. Without it
// every request goes direct, as before it was used.
class Libproxy {
public:
    static Libproxy& instance() {
        static Libproxy p;
        return p;
    }
    Libproxy(const Libproxy&) = delete;
    Libproxy& operator=(const Libproxy&) = delete;

    // libproxy's answer for `address`, or nothing when libproxy is missing.
    std::vector<std::string> proxies(const std::string& address) {
        std::lock_guard lock(_mutex);
        if (!_opened) open();
        std::vector<std::string> out;
        if (_factory == nullptr) return out;
        char** list = _get(_factory, address.c_str());
        if (list == nullptr) return out;
        for (char** p = list; *p != nullptr; ++p)
            out.emplace_back(*p);
        _free_list(list);
        return out;
    }

private:
    Libproxy() = default;
    ~Libproxy() {
        if (_factory != nullptr) _free(_factory);
    }

    void open() {
        _opened = true;
        void* lib = ::dlopen("libproxy.so.1", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            log::Channel("http").info("libproxy is not installed: the desktop's proxy settings are not read");
            return;
        }
        auto make = reinterpret_cast<decltype(&::px_proxy_factory_new)>(::dlsym(lib, "px_proxy_factory_new"));
        _get = reinterpret_cast<decltype(_get)>(::dlsym(lib, "px_proxy_factory_get_proxies"));
        _free_list = reinterpret_cast<decltype(_free_list)>(::dlsym(lib, "px_proxy_factory_free_proxies"));
        _free = reinterpret_cast<decltype(_free)>(::dlsym(lib, "px_proxy_factory_free"));
        if (make == nullptr || _get == nullptr || _free_list == nullptr || _free == nullptr) return;
        _factory = make();
    }

    std::mutex _mutex;
    bool _opened = false;
    pxProxyFactory* _factory = nullptr;
    decltype(&::px_proxy_factory_get_proxies) _get = nullptr;
    decltype(&::px_proxy_factory_free_proxies) _free_list = nullptr;
    decltype(&::px_proxy_factory_free) _free = nullptr;
};

} // namespace

http::ProxyResolver system_proxy_resolver() {
    return [](const std::string& address) {
        return http::proxy_from_libproxy(Libproxy::instance().proxies(address));
    };
}

} // namespace kanvio::platform
