// Toasts through the Windows Runtime. Everything a toast needs is asked for once, when the
// notifier is made; each popup then activates an XML document, loads the toast's XML into it,
// makes the toast, registers its Activated handler and shows it. Windows reports a click on a
// toast or on its action on a thread of its own; the handler hands the address to a hidden
// window of the UI thread, whose messages the UI's event loop dispatches.
#include "platform/toast_notifier_win.hpp"

#include <roapi.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/hidden_window_win.hpp"
#include "platform/toast_xml.hpp"
#include "platform/wide_text_win.hpp"

namespace kanvio::platform {

namespace winrt {

const StringApi& string_api() {
    static const StringApi api = [] {
        StringApi a;
        // combase.dll stays loaded for the process: strings made with it may outlive any holder.
        const HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (combase == nullptr) return a;
        a.create = reinterpret_cast<decltype(a.create)>(
            reinterpret_cast<void*>(GetProcAddress(combase, "WindowsCreateString")));
        a.destroy = reinterpret_cast<decltype(a.destroy)>(
            reinterpret_cast<void*>(GetProcAddress(combase, "WindowsDeleteString")));
        a.buffer = reinterpret_cast<decltype(a.buffer)>(
            reinterpret_cast<void*>(GetProcAddress(combase, "WindowsGetStringRawBuffer")));
        return a;
    }();
    return api;
}

} // namespace winrt

namespace {

using winrt::ComRef;
using winrt::HString;

std::string failure(const char* step, HRESULT hr) {
    return std::string(step) + " failed (" + hresult_code(hr) + ")";
}

// The UI thread's end of the clicks: addresses queued by any thread, opened on the thread
// that made it, from its hidden window's messages.
class ActivationSink {
public:
    explicit ActivationSink(OpenAddress open)
        : _open(std::move(open)), _window(std::make_unique<HiddenWindow>(
                                      CLASS_NAME, HiddenWindow::Reach::posted_only,
                                      [this](UINT message, WPARAM, LPARAM) { return on_message(message); })) {
    }
    ActivationSink(const ActivationSink&) = delete;
    ActivationSink& operator=(const ActivationSink&) = delete;

    bool ready() const { return _window && _window->handle() != nullptr; }

    // Any thread. Nothing once closed.
    void post(std::string address) {
        const std::lock_guard lock(_mutex);
        if (!_window || _window->handle() == nullptr) return;
        _pending.push_back(std::move(address));
        PostMessageW(_window->handle(), OPEN_MESSAGE, 0, 0);
    }

    // On the UI thread, when the notifier goes: later clicks open nothing.
    void close() {
        std::unique_ptr<HiddenWindow> window;
        {
            const std::lock_guard lock(_mutex);
            window = std::move(_window);
            _pending.clear();
        }
        // Destroyed here, outside the lock.
    }

private:
    static constexpr const wchar_t* CLASS_NAME = L"KanvioToastActivation";
    static constexpr UINT OPEN_MESSAGE = WM_APP + 1;

    std::optional<LRESULT> on_message(UINT message) {
        if (message != OPEN_MESSAGE) return std::nullopt;
        _deliver();
        return 0;
    }

    void _deliver() {
        std::deque<std::string> ready;
        {
            const std::lock_guard lock(_mutex);
            ready.swap(_pending);
        }
        for (const auto& address : ready)
            if (_open) _open(address);
    }

    OpenAddress _open;
    std::mutex _mutex;
    std::unique_ptr<HiddenWindow> _window; // null once closed
    std::deque<std::string> _pending;
};

// The Activated handler of one toast. Agile: Windows calls it on its own threads, directly.
class ActivatedHandler final : public ComObject<winrt::IToastActivatedHandler> {
public:
    ActivatedHandler(std::shared_ptr<ActivationSink> sink, std::string address)
        : _sink(std::move(sink)), _address(std::move(address)) {}

    // The toast's launch and its action's arguments are both the toast's address; anything
    // else handed in is not ours to open.
    HRESULT STDMETHODCALLTYPE Invoke(winrt::IToastNotification*, IInspectable* args) override {
        if (args == nullptr) return S_OK;
        ComRef<winrt::IToastActivatedEventArgs> activated;
        if (FAILED(args->QueryInterface(winrt::IID_IToastActivatedEventArgs, activated.put_void())) ||
            !activated)
            return S_OK;
        HString arguments;
        if (FAILED(activated->get_Arguments(arguments.put()))) return S_OK;
        if (utf8_from_wide(arguments.text()) != _address) return S_OK;
        if (!_opened.exchange(true)) _sink->post(_address);
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override {
        return iid == winrt::IID_ToastActivatedHandler || iid == IID_IAgileObject;
    }

    std::shared_ptr<ActivationSink> _sink;
    const std::string _address;
    std::atomic<bool> _opened{false};
};

class ToastNotifier : public Notifier {
public:
    ToastNotifier(ToastRuntime runtime, ComRef<winrt::IToastNotifier> notifier,
                  ComRef<winrt::IToastNotificationFactory> factory, std::shared_ptr<ActivationSink> sink)
        : _runtime(std::move(runtime)), _notifier(std::move(notifier)), _factory(std::move(factory)),
          _sink(std::move(sink)) {}
    ~ToastNotifier() override {
        _sink->close();
        for (auto& shown : _shown)
            shown.toast->remove_Activated(shown.token);
        _shown.clear();
    }
    ToastNotifier(const ToastNotifier&) = delete;
    ToastNotifier& operator=(const ToastNotifier&) = delete;

    bool available() const override { return true; }

    // A toast that fails costs that toast only, silently.
    void show(const Notification& n) override {
        try {
            _show(n);
        } catch (...) {
        }
    }

private:
    // Windows keeps up to this many of a program's toasts in the notification centre; the
    // program keeps each toast (and with it its handler) as long as it can still be clicked.
    static constexpr std::size_t KEPT_TOASTS = 20;

    struct Shown {
        ComRef<winrt::IToastNotification> toast;
        EventRegistrationToken token;
    };

    void _show(const Notification& n) {
        ComRef<IInspectable> document;
        if (FAILED(_runtime.activate(winrt::XML_DOCUMENT_CLASS, document.put())) || !document) return;
        const auto io = document.as<winrt::IXmlDocumentIO>(winrt::IID_IXmlDocumentIO);
        const auto xml = document.as<winrt::IXmlDocument>(winrt::IID_IXmlDocument);
        if (!io || !xml) return;
        const HString text(wide_from_utf8(toast_xml(n)));
        if (text.get() == nullptr || FAILED(io->LoadXml(text.get()))) return;
        ComRef<winrt::IToastNotification> toast;
        if (FAILED(_factory->CreateToastNotification(xml.get(), toast.put())) || !toast) return;
        ComRef<winrt::IToastActivatedHandler> handler(new ActivatedHandler(_sink, n.address));
        EventRegistrationToken token{};
        if (FAILED(toast->add_Activated(handler.get(), &token))) return;
        if (FAILED(_notifier->Show(toast.get()))) {
            toast->remove_Activated(token);
            return;
        }
        _shown.push_back({std::move(toast), token});
        if (_shown.size() > KEPT_TOASTS) {
            _shown.front().toast->remove_Activated(_shown.front().token);
            _shown.pop_front();
        }
    }

    ToastRuntime _runtime;
    ComRef<winrt::IToastNotifier> _notifier;
    ComRef<winrt::IToastNotificationFactory> _factory;
    std::shared_ptr<ActivationSink> _sink;
    std::deque<Shown> _shown;
};

// RoInitialize's counterpart, called when the last holder goes.
struct Apartment {
    decltype(&RoUninitialize) leave = nullptr;
    ~Apartment() {
        if (leave != nullptr) leave();
    }
};

} // namespace

std::unique_ptr<ToastRuntime> system_toast_runtime(std::string& why_not) {
    const HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (combase == nullptr || !winrt::string_api().usable()) {
        why_not = "combase.dll or its string functions are missing";
        return nullptr;
    }
    const auto symbol = [combase](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(combase, name));
    };
    const auto initialize = reinterpret_cast<decltype(&RoInitialize)>(symbol("RoInitialize"));
    const auto uninitialize = reinterpret_cast<decltype(&RoUninitialize)>(symbol("RoUninitialize"));
    const auto get_factory =
        reinterpret_cast<decltype(&RoGetActivationFactory)>(symbol("RoGetActivationFactory"));
    const auto activate = reinterpret_cast<decltype(&RoActivateInstance)>(symbol("RoActivateInstance"));
    if (initialize == nullptr || uninitialize == nullptr || get_factory == nullptr || activate == nullptr) {
        why_not = "combase.dll has no Windows Runtime activation";
        return nullptr;
    }
    // The UI thread is a single-threaded apartment already (the toolkit's OLE start): then this
    // only counts one more entry. One that is multi-threaded serves as well.
    const HRESULT entered = initialize(RO_INIT_SINGLETHREADED);
    if (FAILED(entered) && entered != RPC_E_CHANGED_MODE) {
        why_not = failure("RoInitialize", entered);
        return nullptr;
    }
    auto apartment = std::make_shared<Apartment>();
    if (SUCCEEDED(entered)) apartment->leave = uninitialize;

    auto runtime = std::make_unique<ToastRuntime>();
    runtime->factory = [get_factory, apartment](const wchar_t* name, const GUID& iid, void** out) {
        const HString id(name);
        return get_factory(id.get(), iid, out);
    };
    runtime->activate = [activate, apartment](const wchar_t* name, IInspectable** out) {
        const HString id(name);
        return activate(id.get(), out);
    };
    return runtime;
}

std::unique_ptr<Notifier> make_toast_notifier(ToastRuntime runtime, OpenAddress open, std::string& why_not) {
    if (!runtime.factory || !runtime.activate) {
        why_not = "no Windows Runtime";
        return nullptr;
    }
    ComRef<winrt::IToastNotificationManagerStatics> manager;
    HRESULT hr = runtime.factory(winrt::TOAST_MANAGER_CLASS, winrt::IID_IToastNotificationManagerStatics,
                                 manager.put_void());
    if (FAILED(hr) || !manager) {
        why_not = failure("the activation factory of Windows.UI.Notifications.ToastNotificationManager", hr);
        return nullptr;
    }
    ComRef<winrt::IToastNotifier> notifier;
    const HString app_id(APP_USER_MODEL_ID);
    hr = manager->CreateToastNotifierWithId(app_id.get(), notifier.put());
    if (FAILED(hr) || !notifier) {
        why_not = failure("CreateToastNotifierWithId", hr);
        return nullptr;
    }
    ComRef<winrt::IToastNotificationFactory> factory;
    hr = runtime.factory(winrt::TOAST_NOTIFICATION_CLASS, winrt::IID_IToastNotificationFactory,
                         factory.put_void());
    if (FAILED(hr) || !factory) {
        why_not = failure("the activation factory of Windows.UI.Notifications.ToastNotification", hr);
        return nullptr;
    }
    ComRef<IInspectable> document;
    hr = runtime.activate(winrt::XML_DOCUMENT_CLASS, document.put());
    if (FAILED(hr) || !document || !document.as<winrt::IXmlDocumentIO>(winrt::IID_IXmlDocumentIO)) {
        why_not = failure("activating Windows.Data.Xml.Dom.XmlDocument", FAILED(hr) ? hr : E_NOINTERFACE);
        return nullptr;
    }
    auto sink = std::make_shared<ActivationSink>(std::move(open));
    if (!sink->ready()) {
        why_not = failure("the window for toast clicks", HRESULT_FROM_WIN32(GetLastError()));
        return nullptr;
    }
    return std::make_unique<ToastNotifier>(std::move(runtime), std::move(notifier), std::move(factory),
                                           std::move(sink));
}

} // namespace kanvio::platform
