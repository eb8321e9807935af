// The ORB object with its SSL settings, and the test SSL certificate
// provider: both only journal what they are given or asked for.

#include "servintf/ServIntfObjects.h"

namespace cu::servintf {
namespace {

// One object implements both interfaces. The option is the only value it keeps; the SSL settings
// go to the journal and are then dropped, so they cannot be read back here.
class TORBProvider : public TComObject<IORBProvider, IORBSSLSettings> {
public:
    // The result goes straight through the pointer, so value must not be null.
    HRESULT get_Option(int32_t* value) override {
        *value = FOption;
        return S_OK;
    }
    HRESULT set_Option(int32_t value) override {
        FOption = value;
        Journal("ORBProvider.set_Option(" + std::to_string(value) + ")");
        return S_OK;
    }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }

    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT set_Enabled(int32_t value) override {
        Journal("ORBSSLSettings.set_Enabled(" + std::to_string(value) + ")");
        return S_OK;
    }
    HRESULT set_Text1(const char16_t* value) override { return Text(1, value); }
    HRESULT set_Text2(const char16_t* value) override { return Text(2, value); }
    HRESULT set_Text3(const char16_t* value) override { return Text(3, value); }
    HRESULT set_Text4(const char16_t* value) override { return Text(4, value); }

private:
    // Shared by the four setters; n rebuilds the operation name, so set_Text2 with "abc" is
    // journaled as "ORBSSLSettings.set_Text2(abc)".
    HRESULT Text(int n, const char16_t* value) {
        Journal("ORBSSLSettings.set_Text" + std::to_string(n) + "(" + Utf8(value) + ")");
        return S_OK;
    }
    int32_t FOption = 0;
};

// Answers "<n>:<user>" for text n, and records each question.
class TTestSSLCertificateProvider : public TComObject<ISSLCertificateProvider> {
public:
    BSTR GetText1(const char16_t* userName) override { return Answer(1, Utf8(userName)); }
    BSTR GetText2(const char16_t* userName) override { return Answer(2, Utf8(userName)); }
    BSTR GetText3(const char16_t* userName) override { return Answer(3, Utf8(userName)); }
    BSTR GetText4() override { return Answer(4, ""); }

private:
    // For GetText2 with user "ann" this journals "SSLCertificateProvider.GetText2(ann)" and
    // returns "2:ann". GetText4 has no user to pass, so its answer is "4:".
    static BSTR Answer(int n, const std::string& user) {
        Journal("SSLCertificateProvider.GetText" + std::to_string(n) + "(" + user + ")");
        return NewBStr(std::to_string(n) + ":" + user);
    }
};

} // namespace

// The class reaches IUnknown through both of its interfaces, so a direct conversion would be
// ambiguous; the cast chooses the path through IORBProvider.
IUnknown* NewORBProvider() {
    return static_cast<IORBProvider*>(new TORBProvider);
}

IUnknown* NewTestSSLCertificateProvider() {
    return new TTestSSLCertificateProvider;
}

} // namespace cu::servintf
