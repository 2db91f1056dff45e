/*
 * Turns the raw outcome of an HTTPS exchange into texts fit for errors and logs. reported() comes
 * first: it cuts the address down and masks the secret once, and the text builders then use its
 * result as it stands and do no masking of their own. A failed exchange is worded by
 * failure_text(), or by proxy_failure_text() where the proxy is at fault, which tells by returning
 * a text or nothing. The functions share no state.
 */
#include "core/service/http_report.hpp"

#include <chrono>

#include "core/base/http_text.hpp"
#include "core/service/proxy.hpp"

namespace kanvio::http::detail {
namespace {

Address address_of(const std::string& url) {
    Address a;
    CURLU* u = curl_url();
    if (u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        auto part = [u](CURLUPart which) {
            char* s = nullptr;
            std::string out;
            if (curl_url_get(u, which, &s, 0) == CURLUE_OK && s != nullptr) out = s;
            // The string belongs to libcurl's allocator, so it is copied before this; a null
            // pointer is accepted.
            curl_free(s);
            return out;
        };
        a.host = part(CURLUPART_HOST);
        a.text = part(CURLUPART_SCHEME) + "://" + a.host + part(CURLUPART_PATH);
    } else {
        a.text = url.substr(0, url.find_first_of("?#"));
    }
    curl_url_cleanup(u);
    return a;
}

// `what` must not be empty: an empty string is found at every position, and the loop would never
// end. The search resumes after the three asterisks, so a secret of "*" does not match its own
// mask again.
void mask_one(std::string& text, const std::string& what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 3))
        text.replace(at, what.size(), "***");
}

// The key as an address may carry it: as sent, and in either percent-encoded form.
void mask(std::string& text, const std::string& secret) {
    mask_one(text, secret);
    for (const bool query : {true, false}) {
        const std::string encoded = query ? form_encode(secret) : encode_path_segment(secret);
        // An encoding that changes nothing was already masked by the plain pass.
        if (encoded != secret) mask_one(text, encoded);
    }
}

// 10000 ms gives "10 s", while 1500 ms stays "1500 ms" rather than being rounded.
std::string seconds_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

} // namespace

// A null `effective_url` falls back to the request's own address, a null `detail` to an empty one.
Reported reported(const char* effective_url, const Request& r, const char* detail) {
    Reported out{address_of(effective_url != nullptr ? effective_url : r.url),
                 detail != nullptr ? detail : ""};
    if (!r.secret.empty()) {
        mask(out.at.host, r.secret);
        mask(out.at.text, r.secret);
        mask(out.detail, r.secret);
    }
    return out;
}

std::string failure_text(CURLcode rc, const Transfer& t, const Request& r, const Reported& rep) {
    const Address& at = rep.at;
    const std::string& host = at.host.empty() ? at.text : at.host;
    std::string what;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        what = "Host name not found: " + host;
        break;
    case CURLE_COULDNT_CONNECT:
        what = "Could not connect to " + host;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        what = "Timed out connecting to " + host;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        // The same code covers a wait that ran out and any other abort; only the flag tells them
        // apart.
        what = t.timed_out ? "Timed out: " + host + " sent no data for " + seconds_text(r.timeout)
                           : "Request to " + host + " aborted";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        what = "TLS connection to " + host + " failed";
        break;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        what = t.too_large || rc == CURLE_FILESIZE_EXCEEDED
                   ? "Reply from " + host + " too large (over 32 MiB)"
                   : "Reply from " + host + " could not be stored";
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        what = "Redirect to " + host + " refused: not https";
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        what = "Redirect loop: more than " + std::to_string(MAX_REDIRECTS) + " redirects at " + host;
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        what = "Connection to " + host + " broken";
        break;
    default:
        what = "Request to " + host + " failed";
        break;
    }
    std::string text = what + " (" + at.text + ")";
    // Our own aborts explain themselves; libcurl would only add "Callback aborted".
    if (!t.timed_out && !t.too_large) {
        text += ": ";
        // The masked detail is preferred as the more specific; libcurl's general text for the code
        // stands in when there is none.
        text += !rep.detail.empty() ? rep.detail : curl_easy_strerror(rc);
    }
    return text;
}

// `proxy` must be one the exchange really used, because a plain failure to connect is blamed on it
// unchecked.
std::optional<std::string> proxy_failure_text(CURLcode rc, const Transfer& t, long answer,
                                              const std::string& proxy, const Reported& rep) {
    const Address& at = rep.at;
    const std::string& host = at.host.empty() ? at.text : at.host;
    std::string name = "Proxy ";
    // proxy_name() drops the scheme and any user and password. proxy_named_in() reads the name
    // back up to the next space, so each text must go on with a space after it.
    name += proxy_name(proxy);
    std::string what;
    // Tested before `rc`, since the proxy's own status says more than libcurl's code. 0 (no
    // answer) and 2xx fall through to the codes below.
    if (answer >= 300) {
        what = name + (answer == 407 ? " asks for a sign-in it did not accept" : " refused the tunnel") +
               " to " + host + ": " + std::to_string(answer) + " " + std::string(reason_phrase(answer));
    } else if (rc == CURLE_COULDNT_RESOLVE_PROXY) {
        what = name + " not found (its host name does not resolve)";
    } else if (rc == CURLE_COULDNT_CONNECT) {
        what = name + " cannot be reached";
    } else if (rc == CURLE_OPERATION_TIMEDOUT && !t.connected) {
        what = name + " did not open the tunnel to " + host + " in time";
#if LIBCURL_VERSION_NUM >= 0x074900 // 7.73.0
    } else if (rc == CURLE_PROXY) {
        what = name + " failed";
#endif
    } else {
        return std::nullopt;
    }
    std::string text = what + " (" + at.text + ")";
    if (!rep.detail.empty()) text += ": " + rep.detail;
    return text;
}

std::string status_text(long status, const Address& at) {
    std::string text = std::to_string(status);
    // Expects 400 to 599: 499 is still the client's error, 500 the first of the server's.
    text += status < 500 ? " Client Error: " : " Server Error: ";
    text += reason_phrase(status);
    text += " for url: " + at.text;
    return text;
}

} // namespace kanvio::http::detail
