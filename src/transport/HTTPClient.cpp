/*
 * Sends HTTP requests through an exchangeable back end and encodes the form bodies they carry. A
 * request object keeps proxy, content type and custom headers between calls; Get, PostData and
 * PostForm each fill a parameter block and meet in Execute, which adds that kept state, follows
 * redirects and reports whether the last status was 200. The string and file variants build on
 * those three. Form bodies come from TfxHttpParams::Encode, which formats each value by its type.
 * The remaining functions pick apart header lines, proxy settings and URLs.
 */
#include "transport/HTTPClient.h"
#include "transport/SystemProxy.h"

#include "lib/StreamText.h"
#include "lib/StringUtils.h"
#include "platform/PathText.h"
#include "platform/TextCase.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace cu {

namespace {

// The ranges take in the space and the ASCII punctuation except "@". Letters, digits and bytes
// from 0x80 up are outside them, so UTF-8 sequences pass through byte for byte.
bool NeedsEscape(unsigned char c) {
    return (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x3F) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Each escaped byte becomes "%" and two upper-case hex digits, high half first: "a b&c" becomes
// "a%20b%26c". A space is written as %20, not as "+".
void AppendEscaped(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (NeedsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Date when the whole days are positive, time when the fraction is: the
// server reads either part alone.
std::string DateTimeParamText(double value) {
    using namespace std::chrono;
    std::string out;
    // Cutting towards zero splits off the whole days: 2.25 gives 2 days and 0.25 of a day, written
    // as "1900-01-01T06:00:00.000". A plain 0.25 gives only "06:00:00.000", 2.0 only the date, and
    // 0 an empty text.
    const double days = std::trunc(value);
    char buf[32];
    if (days > 0) {
        const year_month_day ymd{sys_days{1899y / December / 30} +
                                 std::chrono::days{static_cast<int64_t>(days)}};
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        out += buf;
    }
    const double frac = std::fabs(value - days);
    if (frac > 0) {
        int64_t ms = std::llround(frac * 86400000.0);
        // A fraction less than half a millisecond short of midnight rounds up to a full day and
        // would print as hour 24. The date is already written by then, so the time is held at
        // 23:59:59.999 instead of moving on to the next day.
        if (ms >= 86400000)
            ms = 86399999;
        if (!out.empty())
            out += 'T';
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                      static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        out += buf;
    }
    return out;
}

// Gives the unescaped text of a value. Null and date-time answer empty because Encode deals with
// both before it comes here; their overloads exist because std::visit needs one for every
// alternative.
std::string ValueText(const TfxHttpValue& v) {
    struct Visitor {
        std::string operator()(TfxNull) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        // Fifteen significant digits keep binary rounding noise out of the text: 0.1 stays "0.1".
        // Large values switch to an exponent, so 1e15 becomes "1e+15", whose "+" Encode then
        // escapes.
        std::string operator()(double d) const {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.15g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(TfxDateTime) const { return {}; }
    };
    return std::visit(Visitor{}, v);
}

const char* const kFormContentType = "application/x-www-form-urlencoded;charset=utf-8";
const char* const kDataContentType = "application/octet-stream";

// Settings stay in force for every later request of the object until they are changed. There is no
// locking, so one object should not be changed on one thread while another sends with it.
class TfxHttpRequest : public IfxHttpRequest {
public:
    explicit TfxHttpRequest(IfxHttpLibPtr ALib) : FLib(std::move(ALib)) {}

    std::string GetProxyServer() override { return FProxyServer; }
    void SetProxyServer(const std::string& Value) override { FProxyServer = Value; }
    std::string GetProxyPort() override { return FProxyPort; }
    void SetProxyPort(const std::string& Value) override { FProxyPort = Value; }
    bool GetProxyAutoAuth() override { return FProxyAutoAuth; }
    void SetProxyAutoAuth(bool Value) override { FProxyAutoAuth = Value; }
    std::string GetProxyUserName() override { return FProxyUserName; }
    void SetProxyUserName(const std::string& Value) override { FProxyUserName = Value; }
    std::string GetProxyPassword() override { return FProxyPassword; }
    void SetProxyPassword(const std::string& Value) override { FProxyPassword = Value; }
    std::string GetContentType() override { return FContentType; }
    void SetContentType(const std::string& Value) override { FContentType = Value; }
    // Hands out the list itself, to be edited in place. Execute passes its address to the back
    // end, so it must stay unchanged while a request runs.
    TfxStrings& GetCustomHeaders() override { return FCustomHeaders; }

    // True only for a final status of 200. On any other status the result is false but Response
    // still holds the answer, so the caller can read its status and headers; what the back end
    // raises passes through.
    bool Get(const std::string& URL, const std::string& Cookies,
             IfxHttpResponsePtr& Response) override {
        TfxHttpRequestParams p("GET", URL);
        p.Cookies = Cookies;
        return Execute(p, Response);
    }

    // Text is assigned only after a 200, so on false it keeps what the caller had in it.
    bool GetString(const std::string& URL, const std::string& Cookies, std::string& Text) override {
        IfxHttpResponsePtr r;
        if (!Get(URL, Cookies, r))
            return false;
        Text = StreamToString(r->Document());
        return true;
    }

    bool GetString(const std::string& URL, std::string& Text) override {
        return GetString(URL, std::string(), Text);
    }

    // The file is written only once a 200 has arrived; after any other status an existing file
    // stays as it was.
    bool GetFile(const std::string& URL, const std::string& FileName) override {
        IfxHttpResponsePtr r;
        if (!Get(URL, std::string(), r))
            return false;
        SaveStreamToFile(r->Document(), PathOf(FileName));
        return true;
    }

    bool PostData(const std::string& URL, const TfxBytes& Data, const std::string& Cookies,
                  IfxHttpResponsePtr& Response) override {
        TfxHttpRequestParams p("POST", URL);
        p.URLData = Data;
        p.Cookies = Cookies;
        p.ContentType = kDataContentType;
        return Execute(p, Response);
    }

    bool PostForm(const std::string& URL, const std::string& Text, const std::string& Cookies,
                  IfxHttpResponsePtr& Response) override {
        TfxHttpRequestParams p("POST", URL);
        p.URLData = Text;
        p.Cookies = Cookies;
        p.ContentType = kFormContentType;
        return Execute(p, Response);
    }

    // Cookies is output only: the request goes out without any, and the variable receives those of
    // the answer when the status is 200.
    bool PostFormString(const std::string& URL, const std::string& Text, std::string& Cookies,
                        std::string& ResponseText) override {
        IfxHttpResponsePtr r;
        if (!PostForm(URL, Text, std::string(), r))
            return false;
        ResponseText = StreamToString(r->Document());
        Cookies = r->Cookies();
        return true;
    }

    bool PostFormString(const std::string& URL, const std::string& Text,
                        std::string& ResponseText) override {
        std::string cookies;
        return PostFormString(URL, Text, cookies, ResponseText);
    }

    bool SameError(const std::exception& E, int32_t AErrCode) override {
        return FLib->SameError(E, AErrCode);
    }

    // Parsed into locals first, so a setting that names no host leaves the configured proxy alone.
    // The scheme of the URL chooses the entry, as a system may name different proxies for http and
    // https.
    bool UseSystemProxy(const std::string& URL) override {
        std::string host, port;
        if (!ParseSystemProxy(ProxyForScheme(SystemProxySetting(URL), UrlScheme(URL)), host, port))
            return false;
        FProxyServer = host;
        FProxyPort = port;
        return true;
    }

private:
    // Works on a copy, because redirects rewrite the URL. The back end must set Response or raise,
    // as the status is read without a null check.
    bool Execute(const TfxHttpRequestParams& AParams, IfxHttpResponsePtr& Response) {
        TfxHttpRequestParams p = AParams;
        p.ProxyServer = FProxyServer;
        p.ProxyPort = FProxyPort;
        p.ProxyAutoAuth = FProxyAutoAuth;
        p.ProxyUserName = FProxyUserName;
        p.ProxyPassword = FProxyPassword;
        // A content type set on the object wins over the one PostData or PostForm chose.
        if (!FContentType.empty())
            p.ContentType = FContentType;
        p.CustomHeaders = &FCustomHeaders;
        // Four redirects at most; the fifth answer is returned as it is.
        for (int attempt = 0; attempt < 5; ++attempt) {
            Response.reset();
            FLib->DoRequest(p, Response);
            const int status = Response->StatusCode();
            if (status != 301 && status != 302)
                break;
            // Only the URL changes: method, body and cookies are sent again as they were, so a
            // redirected POST stays a POST. The header's value is used as it stands, without being
            // resolved against the previous URL.
            p.URL = Trim(HeaderValue(Response->Headers(), "Location"));
        }
        return Response->StatusCode() == 200;
    }

    IfxHttpLibPtr FLib;
    std::string FProxyServer;
    std::string FProxyPort;
    bool FProxyAutoAuth = false;
    std::string FProxyUserName;
    std::string FProxyPassword;
    std::string FContentType;
    TfxStrings FCustomHeaders;
};

} // namespace

IfxHttpRequestPtr CreateHttpRequest(IfxHttpLibPtr ALib) {
    return std::make_shared<TfxHttpRequest>(std::move(ALib));
}

// Lines without a colon, such as a status line, are passed over, and the name must match the whole
// part before the separator.
std::string HeaderValue(const TfxStrings& Headers, std::string_view Name) {
    for (const std::string& line : Headers) {
        std::string value;
        if (line.find(':') != std::string::npos && SameTextAscii(SplitStr(line, value, ':'), Name))
            return value;
    }
    return {};
}

std::string DisplayURL(const std::string& URL) {
    const auto scheme = URL.find("://");
    const auto start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto at = URL.find('@', start);
    if (at == std::string::npos || URL.find('/', start) < at)
        return URL;
    return URL.substr(0, start) + "***@" + URL.substr(at + 1);
}

bool ParseSystemProxy(std::string_view Value, std::string& Host, std::string& Port) {
    std::string text = Trim(Value);
    // The view points into text, which therefore has to live until the host and port are split
    // off.
    std::string_view v = text;
    if (const auto scheme = v.find("://"); scheme != std::string_view::npos) {
        v.remove_prefix(scheme + 3);
        v = v.substr(0, v.find('/'));
        if (const auto at = v.rfind('@'); at != std::string_view::npos)
            v.remove_prefix(at + 1);
    }
    std::string port;
    std::string host = SplitStr(v, port, ':');
    // Host and Port are written only on success. A missing port is no failure: Port is then empty.
    if (host.empty())
        return false;
    Host = host;
    Port = port;
    return true;
}

void TfxHttpParams::Clear() {
    FParams.clear();
}

bool TfxHttpParams::Find(std::string_view Name, int& Index) const {
    for (size_t i = 0; i < FParams.size(); ++i) {
        if (SameText(FParams[i].Name, Name)) {
            Index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// Replacing keeps the parameter's place and the spelling of its first name; only the value
// changes.
void TfxHttpParams::SetParam(const std::string& Name, TfxHttpValue Value) {
    int i = 0;
    if (Find(Name, i)) {
        FParams[i].Value = std::move(Value);
        return;
    }
    if (FParams.size() % 8 == 0)
        FParams.reserve(FParams.size() + 8);
    FParams.push_back({Name, std::move(Value)});
}

// Where both lists have a name, the value from Other wins.
void TfxHttpParams::AddParams(const TfxHttpParams& Other) {
    for (const TfxHttpParam& p : Other.FParams)
        SetParam(p.Name, p.Value);
}

// Returns a copy. An index outside the list raises std::out_of_range, a negative one too, as it
// turns into a huge size_t.
TfxHttpParam TfxHttpParams::Items(int Index) const {
    return FParams.at(static_cast<size_t>(Index));
}

// A null value yields the bare name, without "=": a text "x y" under "a" and a null under "b" give
// "a=x%20y&b". Names are not escaped, so they must consist of characters a form body can carry as
// they are.
std::string TfxHttpParams::Encode() const {
    std::string out;
    for (const TfxHttpParam& p : FParams) {
        if (!p.Name.empty()) {
            if (!out.empty())
                out += '&';
            out += p.Name;
        }
        if (std::holds_alternative<TfxNull>(p.Value))
            continue;
        out += '=';
        // Date-times skip the escaping, so their "-" and ":" go out literally, whereas the same
        // characters in a string are escaped.
        if (const auto* dt = std::get_if<TfxDateTime>(&p.Value))
            out += DateTimeParamText(dt->Value);
        else
            AppendEscaped(out, ValueText(p.Value));
    }
    return out;
}

} // namespace cu
