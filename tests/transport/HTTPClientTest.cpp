#include "transport/HTTPClient.h"
#include "support/ScopedSystemProxy.h"
#include "transport/SystemProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace cu;

namespace {

struct EncodeCase {
    const char* Title;
    std::vector<TfxHttpParam> Params;
    std::string Expected;
};

TEST(TfxHttpParams, EncodeTable) {
    const std::vector<EncodeCase> cases = {
        {"form of a task call",
         {{"method", std::string("job_start")},
          {"sessionid", int64_t{12}},
          {"task", std::string("a b&c")}},
         "method=job%5Fstart&sessionid=12&task=a%20b%26c"},
        {"null value gives the bare name", {{"a", TfxNull{}}, {"b", int64_t{1}}}, "a&b=1"},
        {"escape ranges, at sign kept",
         {{"v", std::string("-._~@ !/:?[`{")}},
         "v=%2D%2E%5F%7E@%20%21%2F%3A%3F%5B%60%7B"},
        {"letters, digits, CR LF and UTF-8 copied",
         {{"v", std::string("aZ09\r\n\xD0\x9F\xD1\x80\xD0\xB8")}},
         "v=aZ09\r\n\xD0\x9F\xD1\x80\xD0\xB8"},
        {"XML task text", {{"task", std::string("<T a=\"1\"/>")}}, "task=%3CT%20a%3D%221%22%2F%3E"},
        {"date and time not escaped", {{"d", TfxDateTime{45000.5}}}, "d=2023-03-15T12:00:00.000"},
        {"date alone", {{"d", TfxDateTime{45000}}}, "d=2023-03-15"},
        {"time alone", {{"d", TfxDateTime{0.25}}}, "d=06:00:00.000"},
        {"neither date nor time", {{"d", TfxDateTime{0}}}, "d="},
        {"negative numbers and booleans", {{"i", int64_t{-5}}, {"b", true}}, "i=%2D5&b=True"},
        {"empty name adds neither name nor ampersand",
         {{"a", int64_t{1}}, {"", int64_t{2}}},
         "a=1=2"},
        {"no entries", {}, ""},
    };
    for (const EncodeCase& c : cases) {
        TfxHttpParams params;
        for (const TfxHttpParam& p : c.Params)
            params.SetParam(p.Name, p.Value);
        EXPECT_EQ(params.Encode(), c.Expected) << c.Title;
    }
}

TEST(TfxHttpParams, SetParamReplacesInPlaceIgnoringCase) {
    TfxHttpParams params;
    for (int i = 0; i < 10; ++i)
        params.SetParam("p" + std::to_string(i), int64_t{i});
    params.SetParam("Method", std::string("x"));
    params.SetParam("P3", std::string("three"));
    params.SetParam("METHOD", std::string("y"));
    ASSERT_EQ(params.Count(), 11);
    EXPECT_EQ(params.Items(3).Name, "p3");
    EXPECT_EQ(std::get<std::string>(params.Items(3).Value), "three");
    int index = -1;
    ASSERT_TRUE(params.Find("method", index));
    EXPECT_EQ(index, 10);
    EXPECT_EQ(params.Items(10).Name, "Method");

    TfxHttpParams other;
    other.SetParam("p0", std::string("zero"));
    other.SetParam("extra", TfxNull{});
    params.AddParams(other);
    EXPECT_EQ(params.Count(), 12);
    EXPECT_TRUE(params.Encode().starts_with("p0=zero&p1=1&"));
    EXPECT_TRUE(params.Encode().ends_with("&Method=y&extra"));
    params.Clear();
    EXPECT_EQ(params.Encode(), "");
}

TEST(SystemProxy, ParseTable) {
    struct Case {
        const char* Value;
        bool Found;
        const char* Host;
        const char* Port;
    };
    const Case cases[] = {
        {"proxy.local:3128", true, "proxy.local", "3128"},
        {" proxy : 8080 ", true, "proxy", "8080"},
        {"proxy.local", true, "proxy.local", ""},
        {"http://proxy.local:3128/", true, "proxy.local", "3128"},
        {"http://user:secret@proxy.local:3128", true, "proxy.local", "3128"},
        {"", false, "", ""},
        {":3128", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string host = "unchanged", port = "unchanged";
        EXPECT_EQ(ParseSystemProxy(c.Value, host, port), c.Found) << c.Value;
        if (c.Found) {
            EXPECT_EQ(host, c.Host) << c.Value;
            EXPECT_EQ(port, c.Port) << c.Value;
        }
    }
}

// The system's proxy settings: a list per scheme is read for the URL's
// scheme, a single entry serves every scheme, and the bypass list sends
// the hosts it names direct.
TEST(SystemProxy, ListsPerSchemeAndBypass) {
    const struct {
        const char* Setting;
        const char* Scheme;
        const char* Proxy;
    } lists[] = {
        {"proxy:3128", "https", "proxy:3128"},
        {"http=web:80;https=secure:443", "https", "secure:443"},
        {"HTTP=web:80; https=secure:443", "http", "web:80"},
        {"ftp=files:21;fallback:8080", "http", "fallback:8080"},
        {"https=secure:443", "http", ""},
        {" ; ", "http", ""},
        {"", "http", ""},
    };
    for (const auto& c : lists)
        EXPECT_EQ(ProxyForScheme(c.Setting, c.Scheme), c.Proxy) << c.Setting << " " << c.Scheme;

    const struct {
        const char* List;
        const char* Host;
        bool Direct;
    } bypass[] = {
        {"<local>", "intranet", true},
        {"<local>", "intranet.corp", false},
        {"*.corp.example;10.*", "App.Corp.Example", true},
        {"*.corp.example;10.*", "10.1.2.3", true},
        {"*.corp.example;10.*", "corp.example", false},
        {"http://server.example", "server.example", true},
        {"", "server.example", false},
        {"*", "", false},
    };
    for (const auto& c : bypass)
        EXPECT_EQ(ProxyBypassed(c.List, c.Host), c.Direct) << c.List << " " << c.Host;

    EXPECT_EQ(UrlHost("https://user:pw@Server.Example:8443/path?q"), "server.example");
    EXPECT_EQ(UrlHost("http://[::1]:8080/"), "::1");
    EXPECT_EQ(UrlScheme("HTTPS://x/"), "https");
}

class NoNetwork : public IfxHttpLib {
public:
    void DoRequest(const TfxHttpRequestParams&, IfxHttpResponsePtr&) override {
        throw EfxHttpError("no network in this test");
    }
    bool SameError(const std::exception&, int32_t) override { return false; }
};

TEST(SystemProxy, TakenFromTheSystemsSetting) {
    auto request = CreateHttpRequest(std::make_shared<NoNetwork>());
    request->SetProxyServer("kept");
    {
        const test::ScopedSystemProxy none("");
        EXPECT_FALSE(request->UseSystemProxy("http://server.example/"));
        EXPECT_EQ(request->GetProxyServer(), "kept");
    }
    {
        const test::ScopedSystemProxy proxy("http://cache.example:3128/");
        EXPECT_TRUE(request->UseSystemProxy("http://server.example/"));
        EXPECT_EQ(request->GetProxyServer(), "cache.example");
        EXPECT_EQ(request->GetProxyPort(), "3128");
    }
    {
        const test::ScopedSystemProxy list("http=web.example:80;https=secure.example");
        EXPECT_TRUE(request->UseSystemProxy("https://server.example/"));
        EXPECT_EQ(request->GetProxyServer(), "secure.example");
        EXPECT_EQ(request->GetProxyPort(), "");
    }
}

} // namespace
