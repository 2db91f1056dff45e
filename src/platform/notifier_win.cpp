// Popups as notification-area balloons (Windows 10 and 11 show them as toasts). Each popup
// gets a notification-area icon of its own for as long as it is shown, so that a click on
// it can be told apart from a click on another one; the icon goes when the popup does.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/notifier.hpp"

namespace kanvio::platform {

namespace {

constexpr UINT CALLBACK_MESSAGE = WM_APP + 17;
constexpr const wchar_t* WINDOW_CLASS = L"KanvioNotifierWindow";

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Copies into one of the balloon's fixed fields, cut to fit without splitting a
// surrogate pair.
template <std::size_t N> void copy_field(wchar_t (&field)[N], const std::wstring& text) {
    std::size_t n = std::min(text.size(), N - 1);
    if (n < text.size() && n > 0 && IS_HIGH_SURROGATE(text[n - 1])) --n;
    text.copy(field, n);
    field[n] = L'\0';
}

HICON program_icon() {
    // The icon the build links into the executable as resource 1; the system's default
    // application icon when there is none.
    auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_DEFAULTCOLOR));
    return icon != nullptr ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
}

class BalloonNotifier : public Notifier {
public:
    explicit BalloonNotifier(OpenAddress open) : _open(std::move(open)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &BalloonNotifier::window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = WINDOW_CLASS;
        RegisterClassExW(&wc); // fails harmlessly when a notifier registered it before
        // A hidden top-level window (not message-only: those miss the taskbar's broadcasts).
        // Its messages reach it through the UI thread's event loop.
        _window = CreateWindowExW(0, WINDOW_CLASS, L"Kanvio", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  wc.hInstance, this);
        _icon = program_icon();
    }
    ~BalloonNotifier() override {
        while (!_addresses.empty())
            remove(_addresses.begin()->first);
        if (_window != nullptr) DestroyWindow(_window);
    }
    BalloonNotifier(const BalloonNotifier&) = delete;
    BalloonNotifier& operator=(const BalloonNotifier&) = delete;

    bool available() const override { return _window != nullptr; }

    void show(const Notification& n) override {
        if (_window == nullptr) return;
        const UINT id = ++_last_id;
        NOTIFYICONDATAW data = base(id);
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = CALLBACK_MESSAGE;
        data.hIcon = _icon;
        copy_field(data.szTip, L"Kanvio");
        if (!Shell_NotifyIconW(NIM_ADD, &data)) return;
        // Version 4 before the balloon, so that its events carry the icon's id.
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
        _addresses[id] = n.address;

        data = base(id);
        data.uFlags = NIF_INFO | NIF_SHOWTIP;
        copy_field(data.szInfoTitle, widen(n.summary));
        copy_field(data.szInfo, widen(n.body));
        // No icon of our own in the balloon, and no sound: the sound is played separately.
        data.dwInfoFlags = NIIF_NONE | NIIF_NOSOUND;
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) remove(id);
    }

private:
    NOTIFYICONDATAW base(UINT id) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = _window;
        data.uID = id;
        return data;
    }

    void remove(UINT id) {
        NOTIFYICONDATAW data = base(id);
        Shell_NotifyIconW(NIM_DELETE, &data);
        _addresses.erase(id);
    }

    void on_event(UINT event, UINT id) {
        const auto it = _addresses.find(id);
        if (it == _addresses.end()) return;
        switch (event) {
        case NIN_BALLOONUSERCLICK:
        case NIN_SELECT:
        case NIN_KEYSELECT: {
            const std::string address = it->second;
            remove(id);
            if (_open) _open(address);
            break;
        }
        case NIN_BALLOONTIMEOUT:
        case NIN_BALLOONHIDE:
            remove(id);
            break;
        default:
            break;
        }
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<BalloonNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == CALLBACK_MESSAGE) {
            self->on_event(LOWORD(lparam), HIWORD(lparam));
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    OpenAddress _open;
    HWND _window = nullptr;
    HICON _icon = nullptr;
    UINT _last_id = 0;
    std::map<UINT, std::string> _addresses; // popups still shown, by their icon's id
};

} // namespace

std::unique_ptr<Notifier> make_system_notifier(OpenAddress open, const NotifierOptions& /*options*/) {
    return std::make_unique<BalloonNotifier>(std::move(open));
}

} // namespace kanvio::platform
