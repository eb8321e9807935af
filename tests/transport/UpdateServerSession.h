#pragma once

// A session against a running update-server, shared by the test that starts
// the server itself and the one that is given a server of this machine.

#include "lib/MemIniFile.h"
#include "nserver/Session.h"

#include <gtest/gtest.h>

#include <string>

namespace cutest {

inline cu::TMemIniFile SessionIni(const std::string& httpLib, const std::string& url,
                                  const std::string& caFile = {}) {
    cu::TMemIniFile ini;
    ini.WriteString("SERVER", "ServerMode", "http");
    ini.WriteString("HTTP", "HttpLib", httpLib);
    ini.WriteString("HTTP", "URL", url);
    if (!caFile.empty())
        ini.WriteString("HTTP", "CAFile", caFile);
    return ini;
}

// Opens a session, sends tasks below, at and above the compression
// threshold, and closes it. The server's release folder holds "a.ocx".
inline void CheckSessionAndCompressedTasks(const std::string& httpLib, const std::string& url,
                                           const std::string& caFile = {}) {
    cu::TMemIniFile ini = SessionIni(httpLib, url, caFile);
    cu::TNServer session;
    session.Init(&ini);
    EXPECT_EQ(session.ConnectionMode(), "HTTP");
    session.OpenNoBody();
    ASSERT_TRUE(session.Active());
    EXPECT_NE(session.SessionID(), 0);

    for (size_t pad : {size_t{0}, size_t{8192}, size_t{20000}}) {
        std::string task = "<CLIENTUPDATE action=\"get_resource_description\" pad=\"\"/>";
        task.insert(task.size() - 3, std::string(pad > task.size() ? pad - task.size() : 0, 'p'));
        std::string answer;
        session.ProcessJob(task, answer);
        EXPECT_EQ(answer.rfind("error:", 0), std::string::npos)
            << pad << ": " << answer.substr(0, 300);
        EXPECT_NE(answer.find('<'), std::string::npos) << pad;
    }
    session.Close(true);
    EXPECT_FALSE(session.Active());
}

} // namespace cutest
