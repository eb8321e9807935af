#pragma once

#include "nserver/JobPollPool.h"
#include "nserver/ScriptTransport.h"
#include "nserver/Session.h"
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace cu::test {

// A session over the scripted transport, scripted dialogs and status windows,
// a fresh main-thread loop on the test thread, and pauses counted instead of
// slept.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainLoop(CreateQueueMainLoop());
        Dialogs = TScriptDialogs::Install();
        Forms = TScriptStatusForms::Install();
        Transport = std::make_shared<TScriptTransport>();
        Server.Init(Transport);
        SetJobPauseHook([this](int ms) {
            {
                std::lock_guard<std::mutex> g(PauseLock);
                Pauses.push_back(ms);
            }
            // Holds a background run until the test lets it go on.
            while (HoldPolling.load())
                std::this_thread::yield();
        });
    }

    void TearDown() override {
        Server.Done();
        SetJobPauseHook(nullptr);
    }

    void Login(int64_t sessionID = 77) {
        Transport->Answer("SESSIONPROVIDER/login",
                          {{"<R SESSION_ID=\"" + std::to_string(sessionID) + "\"/>"}});
        Server.Open("user", "pw", 5, 45000);
    }

    std::vector<int> PausesSeen() {
        std::lock_guard<std::mutex> g(PauseLock);
        return Pauses;
    }

    TNServer Server;
    std::shared_ptr<TScriptTransport> Transport;
    std::shared_ptr<TScriptDialogs> Dialogs;
    std::shared_ptr<TScriptStatusForms> Forms;
    std::atomic<bool> HoldPolling{false};
    std::mutex PauseLock;
    std::vector<int> Pauses;
};

} // namespace cu::test
