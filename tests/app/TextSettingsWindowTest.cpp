#include "app/text/TextSettingsWindow.h"

#include "app/SettingsFixture.h"

#include "TestEnv.h"
#include "lib/Log.h"
#include "nserver/Session.h"
#include "platform/SessionEnd.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace cu {
namespace {

using test::kOnlyUpdaterRequired;
using test::TestEngine;

// The settings window on a console whose input is the given script.
class TextMainFormTest : public test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        UpdaterHooks().UpdateKind = [] { return UpdaterParams->UpdateKind(); };
        UpdaterHooks().SharePath = [] { return UpdaterParams->Path(); };
        UpdaterHooks().ServerActive = [] { return true; };
        UpdaterHooks().ExPathes = [] { return UpdaterParams->ExPathes(); };
        UpdaterHooks().LookupPath = [](const std::string& pathes, bool) {
            return pathes.substr(0, pathes.find(';'));
        };
        UpdaterHooks().CreateShareEngine = [this](const std::string& share, bool exShare) {
            UsedShare = share + (exShare ? " (list)" : "");
            return Engine;
        };
        UpdaterHooks().CreateServerEngine = [this] {
            UsedShare = "server";
            return Engine;
        };
    }
    void TearDown() override {
        if (In)
            std::fclose(In);
        if (Out)
            std::fclose(Out);
        SettingsFixture::TearDown();
    }

    // Runs the window with `input` typed; returns what it wrote.
    std::string RunWith(const std::string& input, bool terminal = true) {
        In = std::tmpfile();
        Out = std::tmpfile();
        std::fputs(input.c_str(), In);
        std::rewind(In);
        TTextMainForm(TTextConsole{In, Out, terminal}).Run();
        std::rewind(Out);
        std::string s;
        for (int c; (c = std::fgetc(Out)) != EOF;)
            s.push_back(static_cast<char>(c));
        return s;
    }

    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size())
            ++n;
        return n;
    }

    std::shared_ptr<TestEngine> Engine = std::make_shared<TestEngine>(false);
    std::string UsedShare;
    std::FILE* In = nullptr;
    std::FILE* Out = nullptr;
};

// What an administrator types, and what is stored and updated from.
TEST_F(TextMainFormTest, NumberedPromptsChooseStoreAndUpdate) {
    struct Case {
        const char* input;
        const char* share; // the source the update used; "" : no update
        int kind;          // stored; -1: nothing stored
        const char* path;
        const char* exPathes;
    };
    const Case cases[] = {
        // "Общая папка", a path typed, OK.
        {"1\n4\n/srv/Общая папка\n7\n", "/srv/Общая папка", 1, "/srv/Общая папка", ""},
        // The list is editable only with its own kind.
        {"5\n3\n5\n/mnt/a;/mnt/b\n7\n", "/mnt/a (list)", 4, "", "/mnt/a;/mnt/b"},
        // The server; an empty line keeps the path; OK.
        {"2\n7\n", "server", 2, "", ""},
        // Chosen, then "Отмена": nothing stored.
        {"1\n4\n/srv/x\n8\n", "", -1, "", ""},
        // The input ends: as "Отмена".
        {"2\n", "", -1, "", ""},
    };
    for (const Case& c : cases) {
        UpdaterParams->Set_UpdateKind(3);
        UpdaterParams->SetPath("");
        UpdaterParams->SetExPathes("");
        UsedShare.clear();
        const std::string out = RunWith(c.input);
        EXPECT_EQ(UsedShare, c.share) << c.input << out;
        const auto stored = Stored();
        EXPECT_EQ(stored->_UpdateKind(), c.kind == -1 ? 3 : c.kind) << c.input;
        EXPECT_EQ(stored->Path(), c.path) << c.input;
        EXPECT_EQ(stored->ExPathes(), c.exPathes) << c.input;
        if (*c.share) {
            EXPECT_EQ(Messages->Shown.back().first, "Процесс обновления завершен");
        }
        std::fclose(In);
        std::fclose(Out);
        In = Out = nullptr;
    }
}

// Optional components count toward OK; a required one cannot be unchecked.
TEST_F(TextMainFormTest, ComponentsAreToggledAndCounted) {
    UpdaterParams->SetResData(kOnlyUpdaterRequired);
    // Both entries are optional: OK is refused until one is checked (on,
    // off, on again).
    const std::string out = RunWith("2\n7\n6\n1\n1\n1\n3\n7\n");
    EXPECT_EQ(Count(out, "OK недоступно."), 1u) << out;
    EXPECT_EQ(UsedShare, "server") << out;
}

TEST_F(TextMainFormTest, RequiredComponentStaysChecked) {
    const std::string out = RunWith("6\n2\n3\n8\n");
    EXPECT_NE(out.find("Обязательный компонент обновляется всегда."), std::string::npos) << out;
    EXPECT_NE(out.find("[x] Клиентское приложение (обязательный)"), std::string::npos) << out;
}

// Without a terminal the window is cancelled at once and the log says so.
TEST_F(TextMainFormTest, WithoutATerminalNothingChanges) {
    UpdaterParams->Set_UpdateKind(1);
    UpdaterParams->SetPath("/srv/share");
    RunWith("7\n", false);
    EXPECT_TRUE(UsedShare.empty());
    EXPECT_NE(test::ReadFile(LogDir + "YulBoot.log").find("answered \"Отмена\""),
              std::string::npos);
}

// A task that finds the session closed ends the program: the window closes
// without a message and asks nothing more.
TEST_F(TextMainFormTest, ClosedSessionClosesTheWindow) {
    Engine->OnUpdate = test::MeetClosedSession;
    const std::string out = RunWith("2\n7\n1\n");
    EXPECT_EQ(UsedShare, "server");
    EXPECT_TRUE(Messages->Shown.empty());
    EXPECT_EQ(Count(out, "Тип обновления:"), 2u) << "shown before each choice only" << out;
    EXPECT_EQ(Stored()->_UpdateKind(), 2) << "the last choice was not made";
    EXPECT_FALSE(GetCloseMainWindowHook());
}

// Once the session ends the window asks nothing.
TEST_F(TextMainFormTest, EndedSessionAsksNothing) {
    MarkSessionEnding();
    const std::string out = RunWith("2\n7\n");
    ClearSessionEnding();
    EXPECT_TRUE(UsedShare.empty());
    EXPECT_EQ(out, "");
}

} // namespace
} // namespace cu
