// The server engine against answers a server may give that update-server
// never does: a scripted connection behind the session.
#include "TestEnv.h"
#include "lib/Base64.h"
#include "lib/Checksums.h"
#include "lib/DateTime.h"
#include "lib/XMLLookup.h"
#include "nserver/ServerException.h"
#include "nserver/Session.h"
#include "platform/FileSystem.h"
#include "platform/RegistryStore.h"
#include "updater/UpdateFromServer.h"
#include "updater/UpdateTransaction.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace cu;

namespace {

// Answers the session tasks and get_file from `Content`, in parts of
// `PartSize`, shaped by the switches below.
class TFileConnection : public INServerConnection {
public:
    std::string Content;
    size_t PartSize = 100000;
    bool WithFileElement = true;
    bool WrongPartSize = false;
    bool NeverFinish = false;
    std::vector<int64_t> Offsets;

    std::string GetConnectionMode() override { return "TEST"; }
    void Connect(const std::string&, bool) override {}
    void Disconnect() override {}
    void SetSessionID(int64_t) override {}
    void BeforeClose() override {}
    int32_t StartJob(const std::string&) override { return 0; }
    bool CancelJob(int32_t) override { return false; }
    Variant GetJobStatus(int32_t) override { return Variant(); }
    std::string FetchJob(int32_t) override { return ""; }
    Variant GetMetadata(const std::string&) override { return Variant(); }

    std::string ProcessJob(const std::string& task, bool) override {
        const TXMLNode root = XMLLoadRoot(task);
        const std::string action = XMLAttr(root, "action").AsString();
        if (action == "check_sessions_count")
            return "<R session_already_exists=\"0\" can_overwrite_session=\"1\"/>";
        if (action == "login")
            return "<R SESSION_ID=\"7\" USER_NAME=\"nobody\"/>";
        if (action == "logout")
            return "<R/>";
        const int64_t offset = std::stoll(XMLAttr(root, "offset").AsString());
        Offsets.push_back(offset);
        const std::string part = Content.substr(std::min<size_t>(offset, Content.size()), PartSize);
        const bool finished =
            !NeverFinish && offset + part.size() >= Content.size() && part.empty();
        const std::string size = std::to_string(part.size() + (WrongPartSize ? 1 : 0));
        return "<R part_size=\"" + size + "\" finished=\"" + (finished ? "True" : "false") +
               "\" time=\"2024-03-05T10:20:31.000\">" +
               (WithFileElement ? "<FILE>" + Base64Encode(part) + "</FILE>" : "") + "</R>";
    }
};

class ServerAnswers : public ::testing::Test {
protected:
    ServerAnswers() : FRegistry(kRegistryDirVariable, FEnv.Dir() / "registry") {
        fs::create_directories(Prog);
        Connection = std::make_shared<TFileConnection>();
        DefaultServer().Init(Connection);
        DefaultServer().OpenNoBody();
        TUpdaterTransaction::GlobalInitInstance();
    }
    ~ServerAnswers() override {
        TUpdaterTransaction::GlobalFreeInstance();
        DefaultServer().Done();
    }

    void Download(const std::string& name, uint32_t crc) {
        TUpdateFromServer engine(Prog.string(), XMLLoadRoot("<RESOURCELIST/>"), {});
        engine.DownloadFile(name, crc);
    }

    test::UserEnv FEnv;
    test::ScopedEnv FRegistry;
    fs::path Prog = FEnv.Dir() / "prog";
    std::shared_ptr<TFileConnection> Connection;
};

TEST_F(ServerAnswers, FileOfTwoWholePartsEndsWithAnEmptyOne) {
    Connection->Content = std::string(200000, 'x');
    Download("dir\\a.bin", 0);
    EXPECT_EQ(Connection->Offsets, (std::vector<int64_t>{0, 100000, 200000}));
    EXPECT_EQ(fs::file_size(Prog / "dir/a.bin.~new"), 200000u);
    TFileStat st;
    ASSERT_TRUE(GetFileStat((Prog / "dir/a.bin.~new").string(), st));
    // The last answer's time, kept to even seconds.
    EXPECT_EQ(st.MTimeNs, DateTimeToFileTime(TextToDateTime("2024-03-05T10:20:30.000")));
}

TEST_F(ServerAnswers, PartSizeOtherThanTheBytesIsAnAssertion) {
    Connection->Content = "abc";
    Connection->WrongPartSize = true;
    try {
        Download("a.bin", 0);
        FAIL() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Assertion failure (ClientUpdateUtils, line 595)");
    }
}

// Asked again for the same offset, such a server would answer the same for
// ever.
TEST_F(ServerAnswers, EmptyPartThatDoesNotFinishIsAnError) {
    Connection->Content = "abc";
    Connection->NeverFinish = true;
    try {
        Download("a.bin", 0);
        FAIL() << "no error";
    } catch (const ENError& e) {
        EXPECT_NE(e.Message.find("пустую часть файла \"a.bin\" (смещение 3)"), std::string::npos)
            << e.Message;
    }
    EXPECT_EQ(Connection->Offsets, (std::vector<int64_t>{0, 3}));
}

TEST_F(ServerAnswers, AnswerWithoutFileIsAnError) {
    Connection->Content = "abc";
    Connection->WithFileElement = false;
    EXPECT_THROW(Download("a.bin", 0), ENError);
}

// A staged file from an earlier run whose CRC is the server's is taken as
// it is; without a CRC to check it is always fetched again.
TEST_F(ServerAnswers, StagedFileReusedOnlyWithAMatchingCRC) {
    Connection->Content = "fresh content";
    std::ofstream(Prog / "a.bin.~new") << "fresh content";
    Download("a.bin", FileCRC32(Prog / "a.bin.~new"));
    EXPECT_TRUE(Connection->Offsets.empty());
    Download("a.bin", 0);
    EXPECT_EQ(Connection->Offsets.front(), 0);
    EXPECT_EQ(test::ReadFile(Prog / "a.bin.~new"), "fresh content");
}

// Copies fetched together are each checked against their own CRC: a file
// that does not match stops the update with its name, after the files
// before it were staged.
TEST_F(ServerAnswers, BatchStopsAtTheFileWhoseSumDiffers) {
    Connection->Content = "same bytes for every name";
    const uint32_t crc = UpdateCRC32(0, Connection->Content);
    TUpdateFromServer engine(Prog.string(), XMLLoadRoot("<RESOURCELIST/>"), {});
    std::vector<std::string> staged;
    try {
        engine.DownloadFiles(
            {{"a.bin", crc, {}, {}, 0}, {"b.bin", crc + 1, {}, {}, 0}, {"c.bin", crc, {}, {}, 0}},
            [&](const std::string& name) { staged.push_back(name); });
        FAIL() << "no error";
    } catch (const ENError& e) {
        EXPECT_NE(e.Message.find("\"b.bin\" получен с сервера с ошибкой"), std::string::npos)
            << e.Message;
    }
    EXPECT_EQ(staged, (std::vector<std::string>{"a.bin"}));
    EXPECT_EQ(test::ReadFile(Prog / "a.bin.~new"), Connection->Content);
}

} // namespace
