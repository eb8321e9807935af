#pragma once

#include "platform/Exception.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cu {

using TfxStrings = std::vector<std::string>;
// Bytes of a body, any values.
using TfxBytes = std::string;

// One request as handed to a back end. `CustomHeaders` is borrowed: lines
// "Name=Value", or none.
struct TfxHttpRequestParams {
    std::string Method;
    std::string URL;
    TfxBytes URLData;
    std::string ContentType;
    std::string Cookies;
    const TfxStrings* CustomHeaders = nullptr;
    std::string ProxyServer;
    std::string ProxyPort;
    bool ProxyAutoAuth = false;
    std::string ProxyUserName;
    std::string ProxyPassword;

    TfxHttpRequestParams() = default;
    TfxHttpRequestParams(std::string method, std::string url)
        : Method(std::move(method)), URL(std::move(url)) {}
};

// How a back end checks the TLS server: against the system CA store, or
// against the one CA file named here instead.
struct TfxTlsSettings {
    std::string CAFile;
};

// Base of the failures the back ends raise, so callers can tell network
// trouble from their own errors without knowing the back end.
class EfxHttpError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EfxHttpError"; }
};

class IfxHttpResponse {
public:
    virtual ~IfxHttpResponse() = default;
    // The body; readers seek to 0 first.
    virtual std::iostream& Document() = 0;
    // Header lines "Name: value".
    virtual const TfxStrings& Headers() = 0;
    virtual std::string Cookies() = 0;
    virtual int StatusCode() = 0;
    virtual std::string StatusText() = 0;
};
using IfxHttpResponsePtr = std::shared_ptr<IfxHttpResponse>;

// Error class of `SameError`: the server cannot be reached or dropped the
// connection.
inline constexpr int32_t fxErrNoConnection = 901;
// Narrower classes, after which a request that only reads may be sent again:
// the connection was refused (nothing was sent), or it ended before any byte
// of the answer came back (the server may have read the request, but said
// nothing of it).
inline constexpr int32_t fxErrRefused = 911;
inline constexpr int32_t fxErrNoAnswer = 912;

class IfxHttpLib {
public:
    virtual ~IfxHttpLib() = default;
    // One request, redirects not followed.
    virtual void DoRequest(const TfxHttpRequestParams& AParams, IfxHttpResponsePtr& Response) = 0;
    virtual bool SameError(const std::exception& E, int32_t AErrCode) = 0;
};
using IfxHttpLibPtr = std::shared_ptr<IfxHttpLib>;

class IfxHttpRequest {
public:
    virtual ~IfxHttpRequest() = default;
    virtual std::string GetProxyServer() = 0;
    virtual void SetProxyServer(const std::string& Value) = 0;
    virtual std::string GetProxyPort() = 0;
    virtual void SetProxyPort(const std::string& Value) = 0;
    virtual bool GetProxyAutoAuth() = 0;
    virtual void SetProxyAutoAuth(bool Value) = 0;
    virtual std::string GetProxyUserName() = 0;
    virtual void SetProxyUserName(const std::string& Value) = 0;
    virtual std::string GetProxyPassword() = 0;
    virtual void SetProxyPassword(const std::string& Value) = 0;
    virtual std::string GetContentType() = 0;
    virtual void SetContentType(const std::string& Value) = 0;
    virtual TfxStrings& GetCustomHeaders() = 0;
    virtual bool Get(const std::string& URL, const std::string& Cookies,
                     IfxHttpResponsePtr& Response) = 0;
    virtual bool GetString(const std::string& URL, const std::string& Cookies,
                           std::string& Text) = 0;
    virtual bool GetString(const std::string& URL, std::string& Text) = 0;
    virtual bool GetFile(const std::string& URL, const std::string& FileName) = 0;
    virtual bool PostData(const std::string& URL, const TfxBytes& Data, const std::string& Cookies,
                          IfxHttpResponsePtr& Response) = 0;
    virtual bool PostForm(const std::string& URL, const std::string& Text,
                          const std::string& Cookies, IfxHttpResponsePtr& Response) = 0;
    virtual bool PostFormString(const std::string& URL, const std::string& Text,
                                std::string& Cookies, std::string& ResponseText) = 0;
    virtual bool PostFormString(const std::string& URL, const std::string& Text,
                                std::string& ResponseText) = 0;
    virtual bool SameError(const std::exception& E, int32_t AErrCode) = 0;
    // Takes the proxy the system's settings name for requests to `URL`;
    // false, and nothing changed, when they name none for it.
    virtual bool UseSystemProxy(const std::string& URL) = 0;
};
using IfxHttpRequestPtr = std::shared_ptr<IfxHttpRequest>;

IfxHttpRequestPtr CreateHttpRequest(IfxHttpLibPtr ALib);

// Value of the first header line named `Name` (any letter case), trimmed;
// empty when there is none.
std::string HeaderValue(const TfxStrings& Headers, std::string_view Name);

// A date-time parameter value: days since 1899-12-30, time of day as the
// fraction.
struct TfxDateTime {
    double Value = 0;
};

struct TfxNull {};

using TfxHttpValue = std::variant<TfxNull, bool, int64_t, double, std::string, TfxDateTime>;

struct TfxHttpParam {
    std::string Name;
    TfxHttpValue Value;
};

// Parameters of a form body, in insertion order; names compared without
// regard to letter case.
class TfxHttpParams {
public:
    void Clear();
    bool Find(std::string_view Name, int& Index) const;
    void SetParam(const std::string& Name, TfxHttpValue Value);
    void AddParams(const TfxHttpParams& Other);
    TfxHttpParam Items(int Index) const;
    int Count() const { return static_cast<int>(FParams.size()); }
    std::string Encode() const;

private:
    std::vector<TfxHttpParam> FParams;
};

// The URL as messages and the log may show it: a user and password in it
// become "***".
std::string DisplayURL(const std::string& URL);

// Proxy host and port from a system setting value: "host:port", a bare host,
// or a URL "scheme://[user@]host:port/". False when no host is named.
bool ParseSystemProxy(std::string_view Value, std::string& Host, std::string& Port);

} // namespace cu
