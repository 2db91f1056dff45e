// Toasts through the Windows Runtime, against fake runtime objects that implement the
// hand-declared interfaces and count their references: Wine has no Windows.UI.Notifications,
// so the real classes are reached only on Windows 10/11. Under Wine the real lookup must fail
// and fall back to balloons, saying so once in the log.
#include <gtest/gtest.h>

#include <windows.h>

#include <bcrypt.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.hpp"
#include "platform/toast_notifier_win.hpp"
#include "platform/toast_xml.hpp"
#include "platform/wide_text_win.hpp"
#include "platform/winrt_toast_abi.hpp"

namespace winrt = kanvio::platform::winrt;
using kanvio::platform::Notification;
using kanvio::platform::NotifierOptions;
using kanvio::platform::ToastRuntime;
using winrt::HString;

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor" // COM objects, released and never deleted as such

// IUnknown and IInspectable for a fake; the object lives as long as the test holds it and
// only counts, so a reference kept or released too many times shows in `refs`.
template <class... Interfaces> class Fake : public Interfaces... {
public:
    std::atomic<long> refs{0};

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

protected:
    template <class I> HRESULT hand_out(I* self, void** out) {
        AddRef();
        *out = self;
        return S_OK;
    }
};

struct FakeXml : Fake<winrt::IXmlDocument, winrt::IXmlDocumentIO> {
    std::wstring loaded;
    HRESULT load_result = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == winrt::IID_Inspectable || iid == winrt::IID_IXmlDocument)
            return hand_out(static_cast<winrt::IXmlDocument*>(this), out);
        if (iid == winrt::IID_IXmlDocumentIO) return hand_out(static_cast<winrt::IXmlDocumentIO*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
        loaded = HString::text_of(xml);
        return load_result;
    }
    HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) override { return E_NOTIMPL; }
};

struct FakeToast : Fake<winrt::IToastNotification> {
    winrt::IXmlDocument* content = nullptr;
    winrt::IToastActivatedHandler* handler = nullptr;
    INT64 token = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == winrt::IID_Inspectable || iid == winrt::IID_IToastNotification)
            return hand_out(static_cast<winrt::IToastNotification*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_Content(winrt::IXmlDocument**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Activated(winrt::IToastActivatedHandler* h,
                                            EventRegistrationToken* t) override {
        if (handler != nullptr) return E_FAIL; // one handler per toast is all the program adds
        h->AddRef();
        handler = h;
        t->value = token = 0x5eed;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken t) override {
        if (handler == nullptr || t.value != token) return E_INVALIDARG;
        std::exchange(handler, nullptr)->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Failed(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) override { return E_NOTIMPL; }
};

struct FakeFactory : Fake<winrt::IToastNotificationFactory> {
    std::vector<std::unique_ptr<FakeToast>> made;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == winrt::IID_Inspectable ||
            iid == winrt::IID_IToastNotificationFactory)
            return hand_out(static_cast<winrt::IToastNotificationFactory*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE CreateToastNotification(winrt::IXmlDocument* content,
                                                      winrt::IToastNotification** value) override {
        made.push_back(std::make_unique<FakeToast>());
        made.back()->content = content;
        return made.back()->QueryInterface(winrt::IID_IToastNotification, reinterpret_cast<void**>(value));
    }
};

struct FakeNotifier : Fake<winrt::IToastNotifier> {
    std::vector<winrt::IToastNotification*> shown;
    HRESULT show_result = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == winrt::IID_Inspectable || iid == winrt::IID_IToastNotifier)
            return hand_out(static_cast<winrt::IToastNotifier*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Show(winrt::IToastNotification* toast) override {
        if (SUCCEEDED(show_result)) shown.push_back(toast);
        return show_result;
    }
    HRESULT STDMETHODCALLTYPE Hide(winrt::IToastNotification*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Setting(INT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) override { return E_NOTIMPL; }
};

struct FakeManager : Fake<winrt::IToastNotificationManagerStatics> {
    FakeNotifier* notifier = nullptr;
    std::vector<std::wstring> ids;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == winrt::IID_Inspectable ||
            iid == winrt::IID_IToastNotificationManagerStatics)
            return hand_out(static_cast<winrt::IToastNotificationManagerStatics*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(winrt::IToastNotifier**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, winrt::IToastNotifier** value) override {
        ids.push_back(HString::text_of(id));
        return notifier->QueryInterface(winrt::IID_IToastNotifier, reinterpret_cast<void**>(value));
    }
    HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32, winrt::IXmlDocument**) override { return E_NOTIMPL; }
};

struct FakeArgs : Fake<winrt::IToastActivatedEventArgs> {
    std::wstring arguments;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == winrt::IID_Inspectable ||
            iid == winrt::IID_IToastActivatedEventArgs)
            return hand_out(static_cast<winrt::IToastActivatedEventArgs*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) override {
        return winrt::string_api().create(arguments.c_str(), static_cast<UINT32>(arguments.size()), value);
    }
};

#pragma GCC diagnostic pop

// The runtime of the fakes: the two factories and XML documents, with every object kept for
// counting. `missing` names a class the runtime pretends not to have.
struct FakeRuntime {
    FakeManager manager;
    FakeNotifier notifier;
    FakeFactory factory;
    std::vector<std::unique_ptr<FakeXml>> documents;
    std::wstring missing;
    HRESULT load_result = S_OK;

    FakeRuntime() { manager.notifier = &notifier; }

    ToastRuntime runtime() {
        ToastRuntime r;
        r.factory = [this](const wchar_t* name, const GUID& iid, void** out) -> HRESULT {
            *out = nullptr;
            if (missing == name) return REGDB_E_CLASSNOTREG;
            if (std::wstring(name) == winrt::TOAST_MANAGER_CLASS) return manager.QueryInterface(iid, out);
            if (std::wstring(name) == winrt::TOAST_NOTIFICATION_CLASS)
                return factory.QueryInterface(iid, out);
            return REGDB_E_CLASSNOTREG;
        };
        r.activate = [this](const wchar_t* name, IInspectable** out) -> HRESULT {
            *out = nullptr;
            if (missing == name || std::wstring(name) != winrt::XML_DOCUMENT_CLASS)
                return REGDB_E_CLASSNOTREG;
            documents.push_back(std::make_unique<FakeXml>());
            documents.back()->load_result = load_result;
            return documents.back()->QueryInterface(winrt::IID_Inspectable, reinterpret_cast<void**>(out));
        };
        return r;
    }

    // Every reference the program took is given back.
    void expect_all_released() const {
        EXPECT_EQ(manager.refs, 0);
        EXPECT_EQ(notifier.refs, 0);
        EXPECT_EQ(factory.refs, 0);
        for (const auto& d : documents)
            EXPECT_EQ(d->refs, 0);
        for (const auto& t : factory.made) {
            EXPECT_EQ(t->refs, 0);
            EXPECT_EQ(t->handler, nullptr);
        }
    }
};

struct Opened {
    std::vector<std::string> addresses;
    std::vector<DWORD> threads;
    kanvio::platform::OpenAddress opener() {
        return [this](const std::string& a) {
            addresses.push_back(a);
            threads.push_back(GetCurrentThreadId());
        };
    }
};

// Runs this thread's messages, as the UI's event loop does, until `done` or the time is up.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
    return done();
}

// Windows calls the handler on a thread of its own.
void invoke_elsewhere(winrt::IToastActivatedHandler* handler, FakeToast* toast, IInspectable* args) {
    std::thread([&] { handler->Invoke(toast, args); }).join();
}

const Notification UPDATE{"更新: WEB", "WEB-12: <ログイン> & \"画面\"",
                          "https://demo.backlog.jp/view/WEB-12#comment-34"};

} // namespace

TEST(ToastNotifier, ShowsTheToastsXmlUnderTheProgramsIdAndReleasesEverything) {
    FakeRuntime fake;
    Opened opened;
    {
        std::string why_not;
        auto n = kanvio::platform::make_toast_notifier(fake.runtime(), opened.opener(), why_not);
        ASSERT_NE(n, nullptr) << why_not;
        EXPECT_TRUE(n->available());
        EXPECT_EQ(fake.manager.ids, std::vector<std::wstring>{L"Kanvio"});

        n->show(UPDATE);
        ASSERT_EQ(fake.factory.made.size(), 1u);
        ASSERT_EQ(fake.notifier.shown.size(), 1u);
        FakeToast& toast = *fake.factory.made[0];
        EXPECT_EQ(fake.notifier.shown[0], static_cast<winrt::IToastNotification*>(&toast));
        // The document the toast was made of is the one the XML went into.
        const FakeXml& document = *fake.documents.back();
        EXPECT_EQ(toast.content, static_cast<const winrt::IXmlDocument*>(&document));
        EXPECT_EQ(kanvio::platform::utf8_from_wide(document.loaded), kanvio::platform::toast_xml(UPDATE));
        EXPECT_NE(document.loaded.find(L"&lt;ログイン&gt; &amp; &quot;画面&quot;"), std::wstring::npos);
        ASSERT_NE(toast.handler, nullptr);
        EXPECT_GT(toast.refs, 0); // kept while the toast can be clicked
    }
    fake.expect_all_released();
}

TEST(ToastNotifier, AClickOpensTheToastsAddressOnceOnTheUiThread) {
    FakeRuntime fake;
    Opened opened;
    std::string why_not;
    auto n = kanvio::platform::make_toast_notifier(fake.runtime(), opened.opener(), why_not);
    ASSERT_NE(n, nullptr) << why_not;
    n->show(UPDATE);
    n->show({"更新: APP", "APP-7: 通知", "https://demo.backlog.jp/view/APP-7"});
    ASSERT_EQ(fake.factory.made.size(), 2u);
    FakeToast& first = *fake.factory.made[0];
    FakeToast& second = *fake.factory.made[1];

    // Arguments that are not the toast's own address open nothing, nor do none at all.
    FakeArgs forged;
    forged.arguments = L"file:///C:/Windows/System32/calc.exe";
    invoke_elsewhere(second.handler, &second, &forged);
    invoke_elsewhere(second.handler, &second, nullptr);
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(opened.addresses.empty());

    // The toast's body (its launch) and its button (its arguments) both hand back the address.
    FakeArgs click;
    click.arguments = kanvio::platform::wide_from_utf8(UPDATE.address);
    invoke_elsewhere(first.handler, &first, &click);
    ASSERT_TRUE(pump_until([&] { return !opened.addresses.empty(); }));
    EXPECT_EQ(opened.addresses, std::vector<std::string>{UPDATE.address});
    EXPECT_EQ(opened.threads, std::vector<DWORD>{GetCurrentThreadId()});

    invoke_elsewhere(first.handler, &first, &click); // a second report of the same toast
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(opened.addresses.size(), 1u);
    EXPECT_EQ(forged.refs, 0);
    EXPECT_EQ(click.refs, 0);

    // A click reported after the notifier is gone opens nothing and frees what it held.
    winrt::IToastActivatedHandler* kept = second.handler;
    kept->AddRef();
    click.arguments = L"https://demo.backlog.jp/view/APP-7";
    n.reset();
    invoke_elsewhere(kept, &second, &click);
    kept->Release();
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(opened.addresses.size(), 1u);
    fake.expect_all_released();
}

TEST(ToastNotifier, AFailingToastCostsThatToastOnlyAndHoldsNothing) {
    FakeRuntime fake;
    Opened opened;
    std::string why_not;
    auto n = kanvio::platform::make_toast_notifier(fake.runtime(), opened.opener(), why_not);
    ASSERT_NE(n, nullptr) << why_not;

    fake.notifier.show_result = E_FAIL;
    n->show(UPDATE);
    ASSERT_EQ(fake.factory.made.size(), 1u);
    EXPECT_EQ(fake.factory.made[0]->refs, 0);
    EXPECT_EQ(fake.factory.made[0]->handler, nullptr);

    fake.notifier.show_result = S_OK;
    fake.load_result = E_INVALIDARG; // XML the document refuses: no toast is made of it
    n->show(UPDATE);
    EXPECT_EQ(fake.factory.made.size(), 1u);

    fake.load_result = S_OK;
    n->show(UPDATE);
    EXPECT_EQ(fake.notifier.shown.size(), 1u);
    n.reset();
    fake.expect_all_released();
}

TEST(ToastNotifier, KeepsOnlyTheToastsTheNotificationCentreStillHolds) {
    FakeRuntime fake;
    Opened opened;
    std::string why_not;
    auto n = kanvio::platform::make_toast_notifier(fake.runtime(), opened.opener(), why_not);
    ASSERT_NE(n, nullptr) << why_not;
    for (int i = 0; i < 21; ++i)
        n->show(UPDATE);
    ASSERT_EQ(fake.factory.made.size(), 21u);
    EXPECT_EQ(fake.factory.made[0]->refs, 0);
    EXPECT_EQ(fake.factory.made[0]->handler, nullptr);
    for (int i = 1; i < 21; ++i)
        EXPECT_NE(fake.factory.made[i]->handler, nullptr) << i;
    n.reset();
    fake.expect_all_released();
}

TEST(ToastNotifier, AMissingClassIsSettledAtTheStartWithItsReason) {
    const std::vector<std::pair<std::wstring, std::string>> cases = {
        {winrt::TOAST_MANAGER_CLASS, "Windows.UI.Notifications.ToastNotificationManager failed"},
        {winrt::TOAST_NOTIFICATION_CLASS, "Windows.UI.Notifications.ToastNotification failed"},
        {winrt::XML_DOCUMENT_CLASS, "Windows.Data.Xml.Dom.XmlDocument failed"},
    };
    for (const auto& [missing, named] : cases) {
        FakeRuntime fake;
        fake.missing = missing;
        Opened opened;
        std::string why_not;
        EXPECT_EQ(kanvio::platform::make_toast_notifier(fake.runtime(), opened.opener(), why_not), nullptr);
        EXPECT_NE(why_not.find(named), std::string::npos) << why_not;
        EXPECT_NE(why_not.find("0x80040154"), std::string::npos) << why_not;
        fake.expect_all_released();
    }
}

// The handler's id is not published; it is derived from the delegate's signature as the
// runtime's type system specifies (UUID version 5, SHA-1), here again with Windows' own SHA-1.
TEST(ToastNotifier, TheActivatedHandlersIdIsTheOneItsSignatureGives) {
    const auto text_of = [](const GUID& g) {
        char s[40];
        std::snprintf(s, sizeof s, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                      static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                      g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
        return std::string(s);
    };
    const std::string signature =
        "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.UI.Notifications."
        "ToastNotification;" +
        text_of(winrt::IID_IToastNotification) + ");cinterface(IInspectable))";
    std::vector<unsigned char> input = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                        0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
    input.insert(input.end(), signature.begin(), signature.end());
    unsigned char hash[20] = {};
    BCRYPT_ALG_HANDLE sha1 = nullptr;
    BCRYPT_HASH_HANDLE running = nullptr;
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0), 0);
    EXPECT_EQ(BCryptCreateHash(sha1, &running, nullptr, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(BCryptHashData(running, input.data(), static_cast<ULONG>(input.size()), 0), 0);
    EXPECT_EQ(BCryptFinishHash(running, hash, sizeof hash, 0), 0);
    BCryptDestroyHash(running);
    BCryptCloseAlgorithmProvider(sha1, 0);
    GUID derived;
    derived.Data1 = (ULONG(hash[0]) << 24) | (ULONG(hash[1]) << 16) | (ULONG(hash[2]) << 8) | hash[3];
    derived.Data2 = static_cast<USHORT>((hash[4] << 8) | hash[5]);
    derived.Data3 = static_cast<USHORT>((((hash[6] << 8) | hash[7]) & 0x0FFF) | 0x5000);
    derived.Data4[0] = static_cast<UCHAR>((hash[8] & 0x3F) | 0x80);
    for (int i = 1; i < 8; ++i)
        derived.Data4[i] = hash[8 + i];
    EXPECT_EQ(text_of(derived), text_of(winrt::IID_ToastActivatedHandler));
}

namespace {

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

// The real runtime, asked as the program asks it at start.
TEST(ToastNotifier, WithoutToastsTheSystemNotifierIsTheTraysBalloonAndSaysWhyOnce) {
    std::vector<std::string> lines;
    kanvio::log::set_sink([&lines](std::string_view channel, kanvio::log::Level, std::string_view text) {
        if (channel == "notifier") lines.emplace_back(text);
    });
    std::vector<std::string> balloons;
    NotifierOptions options;
    options.show_balloon = [&balloons](const std::string& title, const std::string& text) {
        balloons.push_back(title + "|" + text);
        return true;
    };
    Opened opened;
    auto n = kanvio::platform::make_system_notifier(opened.opener(), options);
    ASSERT_NE(n, nullptr);
    n->show(UPDATE);
    n->show(UPDATE);
    kanvio::log::set_sink({});
    if (!under_wine()) {
        // Windows 10/11 have the classes: toasts, no balloon and no line.
        EXPECT_TRUE(balloons.empty());
        EXPECT_TRUE(lines.empty());
        return;
    }
    EXPECT_EQ(balloons, (std::vector<std::string>(2, UPDATE.summary + "|" + UPDATE.body)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Toasts are unavailable"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("balloons"), std::string::npos) << lines[0];
    n->balloon_clicked();
    EXPECT_EQ(opened.addresses, std::vector<std::string>{UPDATE.address});
}
