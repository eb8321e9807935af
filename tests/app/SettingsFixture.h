#pragma once

// The updater parameters in a registry sandbox, the run's hooks and message
// boxes saved and restored, and engines that succeed or fail as told: what
// the settings windows of both user interfaces are tested with.

#include "lib/Log.h"
#include "lib/ProductVars.h"
#include "lib/XMLLookup.h"
#include "nserver/AnswerErrors.h"
#include "nserver/BackgroundJob.h"
#include "nserver/ServerException.h"
#include "nserver/Session.h"
#include "support/RegistrySandbox.h"
#include "uiseam/AppMessageBox.h"
#include "uiseam/UiSlot.h"
#include "updater/Switches.h"
#include "updater/UpdateEngineIntf.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace cu::test {

// Message boxes are recorded instead of shown.
class RecordedMessages : public IAppMessageBox {
public:
    int Show(const std::string&, const std::string& text, int flags) override {
        Shown.push_back({text, flags});
        return IDOK;
    }
    std::vector<std::pair<std::string, int>> Shown;
};

// An engine whose update succeeds or fails as told.
class TestEngine : public IUpdateEngine {
public:
    explicit TestEngine(bool fail) : FFail(fail) {}
    std::vector<std::string> GetResourceNames() override { return {"UPDATER", "CLIENT"}; }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    bool IsUpdateNeeded() override { return true; }
    void UpdateFiles(const std::vector<std::string>& names) override {
        Updated = names;
        if (OnUpdate)
            OnUpdate();
        if (FFail)
            throw ENError("Файл занят другим процессом", "");
    }
    std::string GetEngineParams() override { return {}; }
    std::vector<std::string> Updated;
    std::function<void()> OnUpdate;

private:
    bool FFail;
};

// A task's answer that the session is closed (code 8), handled as task
// execution handles it: the reaction runs, then the silent abort.
inline void MeetClosedSession() {
    auto job = TNServerJob::Create(&DefaultServer(), XMLLoadRoot("<X action=\"a\"/>"));
    INServerErrorPtr error;
    ASSERT_TRUE(ErrorFromText(
        "error:<ERROR code=\"8\"><MESSAGE><![CDATA[Сессия закрыта]]></MESSAGE></ERROR>", error));
    bool redo = false;
    error->Handle(job, redo, true);
}

const char* const kOnlyUpdaterRequired =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление клиентской части\" REQUIRED=\"1\"/>"
    "<RESOURCE NAME=\"INI\" CAPTION=\"Конфигурация подключения\" REQUIRED=\"0\"/>"
    "<RESOURCE NAME=\"DOCS\" CAPTION=\"Справка\" REQUIRED=\" 1\"/>"
    "</RESOURCE></RESOURCELIST>";

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The run writes its log; keep it inside the sandbox.
        SavedDataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        setenv("XDG_DATA_HOME", (Box.Dir / "data").c_str(), 1);
        InitLogDir();
        static const char* argv[] = {"updater"};
        InitParamList(1, argv);
        RegistryRoot = "\\Software\\Orvant\\ClientUpdater\\5.12\\";
        TUpdaterParams::Init();
        SavedHooks = UpdaterHooks();
        if (UiSlot<IAppMessageBox>::Installed())
            SavedBox = UiSlot<IAppMessageBox>::Get();
        UiSlot<IAppMessageBox>::Install(Messages);
    }
    void TearDown() override {
        UpdaterHooks() = SavedHooks;
        UiSlot<IAppMessageBox>::Install(SavedBox);
        UpdaterParams.reset();
        RegistryRoot = SavedRoot;
        if (SavedDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", SavedDataHome.c_str(), 1);
    }

    // What the registry holds now, read afresh.
    static std::unique_ptr<TUpdaterParams> Stored() {
        auto params = std::make_unique<TUpdaterParams>();
        params->Load();
        return params;
    }

    RegistrySandbox Box;
    std::string SavedRoot = RegistryRoot;
    std::string SavedDataHome;
    TUpdaterHooks SavedHooks;
    std::shared_ptr<IAppMessageBox> SavedBox;
    std::shared_ptr<RecordedMessages> Messages = std::make_shared<RecordedMessages>();
};

} // namespace cu::test
