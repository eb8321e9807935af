/*
 * Exercises a parameter set that holds values in memory and mirrors changes into the registry,
 * through a subclass with three defaults of different kinds. The fixture gives each test a
 * registry sandbox and points the global RegistryRoot at a test path, so the key examined is that
 * root plus section "Test". Load takes the defaults and lays stored values over them; a later
 * SetValue tells listeners first and writes second. The listener is a plain function, so it leaves
 * its findings in two globals that the fixture resets.
 */
#include "lib/RegParams.h"
#include "lib/ProductVars.h"
#include "support/RegistrySandbox.h"

#include <gtest/gtest.h>

using namespace cu;
using cu::test::RegistrySandbox;

namespace {

class TTestParams : public TParams {
public:
    // The section must match the last part of the path that CountCall and StoredNames spell out,
    // or they would look at another key.
    TTestParams() { SetCurrentSection("Test"); }

protected:
    // Construction does not run this: until Load, asking for Count fails as not found.
    void SetDefaults() override {
        SetValue("Count", static_cast<uint8_t>(3));
        SetValue("Flag", true);
        SetValue("Name", "по умолчанию");
    }
};

int gCalls = 0;
int gSeenInRegistry = -1;
// Opens its own TRegistry to see what is stored at the moment of the call, not what params holds
// in memory. -1 stands for a missing key or value.
void CountCall() {
    ++gCalls;
    TRegistry reg;
    gSeenInRegistry =
        reg.OpenKey("\\Software\\Orvant\\ParamsTest\\Test", false) && reg.ValueExists("Count")
            ? reg.ReadInteger("Count")
            : -1;
}

struct Fixture : ::testing::Test {
    RegistrySandbox box;
    // Copied before the constructor body replaces the global. The destructor body puts it back
    // before box, declared first, is destroyed.
    std::string savedRoot = RegistryRoot;
    Fixture() {
        RegistryRoot = "\\Software\\Orvant\\ParamsTest\\";
        gCalls = 0;
        gSeenInRegistry = -1;
    }
    ~Fixture() override { RegistryRoot = savedRoot; }

    // The marker "<no key>" tells an absent key from an existing key without values, which gives
    // an empty list.
    static std::vector<std::string> StoredNames() {
        TRegistry reg;
        if (!reg.OpenKey("\\Software\\Orvant\\ParamsTest\\Test", false))
            return {"<no key>"};
        return reg.GetValueNames();
    }
};

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "<no error>";
}

} // namespace

using RegParams = Fixture;

TEST_F(RegParams, LoadOnAnEmptyKeyKeepsDefaultsAndWritesNothing) {
    TTestParams params;
    EXPECT_EQ(MessageOf([&] { params.GetValue("Count"); }), "Параметр Count не найден");
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"<no key>"});
    // Load creates the key but stores no default in it: the name list goes from "<no key>" to
    // empty.
    params.Load();
    EXPECT_EQ(params.GetValue("count"), Variant(3));
    EXPECT_EQ(params.GetValue("FLAG"), Variant(true));
    EXPECT_EQ(params.GetValue("Name"), Variant("по умолчанию"));
    EXPECT_TRUE(StoredNames().empty());
}

TEST_F(RegParams, LoadReadsOverDefaultsAndChangesAreWrittenAtOnce) {
    {
        // Stored under "COUNT" and read as "Count", so letter case does not matter in the registry
        // either. Flag is not stored and keeps its default.
        auto reg = TKsRegistry::CreateSection("Test");
        reg->SetRootSection(RegistryRoot);
        reg->WriteInteger("COUNT", 8);
        reg->WriteString("Name", "из реестра");
    }
    TTestParams params;
    params.Load();
    EXPECT_EQ(params.GetValue("Count"), Variant(8));
    EXPECT_EQ(params.GetValue("Name"), Variant("из реестра"));

    // The same function added under two spellings of one name counts once: the change to 5 raises
    // gCalls to 1, not 2.
    params.addListener("count", CountCall);
    params.addListener("Count", CountCall);
    params.SetValue("count", 5);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gSeenInRegistry, 8); // listeners run before the write
    TKsRegistry check;
    check.SetRootSection(RegistryRoot);
    check.SetSection("Test");
    EXPECT_EQ(check.ReadInteger("Count"), 5);
    params.SetValue("Flag", false);
    EXPECT_FALSE(check.ReadBool("Flag"));

    // The same value again writes nothing, even over another stored value.
    check.WriteInteger("Count", 9);
    // The new value is compared with the 5 in memory, by number and not by integer width, so the
    // stored 9 stays.
    params.SetValue("Count", static_cast<int8_t>(5));
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(check.ReadInteger("Count"), 9);

    // Reset: defaults in memory, listeners of changed values told, registry kept.
    params.Reset();
    // Count goes from 5 back to 3, which is a change and brings the second listener call.
    EXPECT_EQ(params.GetValue("Count"), Variant(3));
    EXPECT_EQ(gCalls, 2);
    EXPECT_EQ(check.ReadInteger("Count"), 9);
    EXPECT_EQ(check.ReadString("Name"), "из реестра");

    params.removeListener("Count", CountCall);
    params.SetValue("Count", 4);
    EXPECT_EQ(gCalls, 2);
    EXPECT_EQ(MessageOf([&] { params.addListener("Other", CountCall); }),
              "Параметр Other не найден");
}

TEST_F(RegParams, RegistrationByKind) {
    TTestParams params;
    struct {
        const char* name;
        Variant value;
        const char* error;
    } cases[] = {
        {"Float", Variant(1.5), "Неверный тип параметра"},
        {"Big", Variant(int64_t(1)), "Параметр int64 пока не обрабатывается"},
        {"Huge", Variant(uint64_t(1)), "Неверный тип параметра"},
        {"Empty", Variant(), "Неверный тип параметра"},
        {"Null", Variant::Null(), "Неверный тип параметра"},
    };
    // A refused value must also leave no parameter behind, so the lookup by name has to fail after
    // each attempt.
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf([&] { params.SetValue(c.name, c.value); }), c.error) << c.name;
        EXPECT_EQ(MessageOf([&] { params.IndexOfParam(c.name); }),
                  "Параметр " + std::string(c.name) + " не найден");
    }
    // Before any Load a new parameter is registered and written at once.
    params.SetValue("Early", "да");
    // Only Early is stored: neither the refused values nor the defaults reached the key.
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"Early"});
}
