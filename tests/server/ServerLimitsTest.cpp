/*
 * Starts servers with small limits or odd options and checks how each excess is refused. Oversized
 * bodies, wrong paths, wrong methods and broken compression show up as HTTP statuses, while batch
 * size, answer size and nesting depth come back as "error:" answers read by ErrorCode. Bad command
 * lines must end the process with a non-zero code. Several tests then send an ordinary request to
 * show that the server still works.
 */
#include "ServerProcess.h"

using namespace cu::test;

TEST(ServerLimits, BodiesAboveTheLimitGet413) {
    TTempDir dir;
    dir.Write("rel/a.ocx", "a");
    TServerProcess server({"--release", (dir.Path / "rel").string(), "--body-limit", "4096"});
    const int64_t s = server.Login("nobody", "");
    const std::string big(5000, 'x');
    const fs::path head = dir.Path / "head";
    // The -D option makes curl save the answer's headers to a file, which the next check reads for
    // the status line.
    EXPECT_EQ(server.Form({{"task", big}}, {"-D", head.string()}).Status, 413);
    // The 38 characters include the carriage return, so a longer reason phrase would not match.
    EXPECT_EQ(ReadFile(head).substr(0, 38), "HTTP/1.1 413 Request Entity Too Large\r")
        << "the reason phrase goes with the status";
    EXPECT_EQ(server.Octets(s, big).Status, 413);
    const fs::path body = dir.Write("chunked", big);
    // Chunked encoding announces no total size, so the excess shows only while the body is being
    // read.
    EXPECT_EQ(
        server.Curl({"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + body.string()})
            .Status,
        413)
        << "a body without a length is cut off at the limit too";
    EXPECT_EQ(server
                  .Call("job_process", s,
                        {{"task", "<CLIENTUPDATE action=\"get_file\" file_name=\"a.ocx\"/>"}})
                  .Status,
              200);
    EXPECT_EQ(server.Curl({"-X", "GET"}).Status, 405);
}

TEST(ServerLimits, AConfiguredPathIsTheOnlyOneServed) {
    TTempDir dir;
    dir.Write("rel/a.ocx", "a");
    TServerProcess server({"--release", (dir.Path / "rel").string(), "--path", "/app/srv"});
    ASSERT_EQ(server.Url.substr(server.Url.size() - 8), "/app/srv");
    EXPECT_GT(server.Login("nobody", ""), 0);
    // Cutting 7 of the 8 characters of "/app/srv" keeps its leading slash, so the request below
    // goes to the root path.
    const std::string root = server.Url.substr(0, server.Url.size() - 7);
    server.Url = root;
    EXPECT_EQ(server.Call("job_process", 0, {{"task", "<X/>"}}).Status, 404);
}

TEST(ServerLimits, BadCommandLinesAreRefused) {
    // In turn: no release folder, an option without its value, a folder that does not exist, a
    // port above 65535, an unknown option, and a certificate without its key.
    const std::vector<std::string> bad[] = {
        {},
        {"--release"},
        {"--release", "/nonexistent-folder-of-releases"},
        {"--release", "/tmp", "--listen", "127.0.0.1:99999"},
        {"--release", "/tmp", "--bogus"},
        {"--release", "/tmp", "--tls-cert", "x.pem"},
    };
    for (const auto& args : bad) {
        std::string out;
        // RunProgram waits for the program to end, so a server that accepted one of these lines
        // would block here rather than fail the check.
        EXPECT_NE(RunProgram(CU_SERVER_EXE, args, &out), 0) << ::testing::PrintToString(args);
    }
    std::string help;
    EXPECT_EQ(RunProgram(CU_SERVER_EXE, {"--help"}, &help), 0);
    EXPECT_NE(help.find("--release DIR"), std::string::npos);
}

TEST(ServerLimits, CompressedBodiesAndAnswers) {
    TTempDir dir;
    std::string big;
    for (int i = 0; big.size() < 30000; ++i)
        big += "line " + std::to_string(i) + " of a file that compresses well\n";
    dir.Write("rel/big.ocx", big);
    std::string packed(30000, '\0');
    // A fixed seed gives the same bytes on every run. The unsigned arithmetic wraps at 32 bits,
    // and the top byte is taken because the low bits of such a generator repeat quickly.
    uint32_t x = 7;
    for (char& c : packed) // no deflate shrinks this
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    dir.Write("rel/packed.dat", packed);
    const std::string rel = (dir.Path / "rel").string();
    // The limit of 20000 lies below the 30000-byte files on purpose: it bounds request bodies,
    // also after expansion, but not answers.
    TServerProcess server({"--release", rel, "--body-limit", "20000"});
    const int64_t s = server.Login("nobody", "");

    // A part goes plain to the first client that asks, framed to the next
    // ones; the framing is six bytes and a gzip member any gzip reader
    // takes. A part that does not compress always goes plain.
    const std::string task = "<CLIENTUPDATE action=\"get_file\" file_name=\"big.ocx\" "
                             "max_size=\"100000\" offset=\"0\" zip_result=\"1\"/>";
    // This must be the first request for the part, since the later ones expect the framed form.
    const std::string plain = server.Call("job_process", s, {{"task", task}}).Body;
    ASSERT_EQ(plain.substr(0, 12), "<CLIENTUPDAT");
    const fs::path taskFile = dir.Write("task", task);
    std::string expanded;
    // tail skips the six framing bytes. The pipeline's exit code is that of gzip, so 0 also means
    // that it accepted the member.
    ASSERT_EQ(Shell("curl -s --data-urlencode method=job_process --data-urlencode sessionid=" +
                        std::to_string(s) + " --data-urlencode 'task@" + taskFile.string() + "' " +
                        server.Url + " | tail -c +7 | gzip -dc",
                    &expanded),
              0);
    EXPECT_EQ(expanded, plain);
    EXPECT_EQ(TXml(expanded).Root.attribute("part_size").as_ullong(), big.size());
    const std::string framed = server.Call("job_process", s, {{"task", task}}).Body;
    EXPECT_EQ(framed.substr(0, 6), "gzipv2");
    std::string plainTask = task;
    plainTask.replace(plainTask.find("zip_result=\"1\""), 14, "zip_result=\"0\"");
    // With zip_result 0 the answer stays plain even though the part has already been sent framed.
    EXPECT_EQ(server.Call("job_process", s, {{"task", plainTask}}).Body, expanded);
    std::string packedTask = task;
    packedTask.replace(packedTask.find("big.ocx"), 7, "packed.dat");
    // The second request for big.ocx was already framed, so three rounds go past the point where
    // this part would switch. A framed answer would not parse as XML.
    for (int i = 0; i < 3; ++i) {
        const std::string answer = server.Call("job_process", s, {{"task", packedTask}}).Body;
        ASSERT_EQ(TXml(answer).Root.attribute("part_size").as_ullong(), packed.size()) << i;
    }

    // A framed request body is expanded; one that would expand beyond the
    // body limit is refused even though it is small on the wire.
    const auto framedBody = [&](const std::string& text) {
        const fs::path f = dir.Write("plain", text);
        std::string gz;
        Shell("gzip -nc '" + f.string() + "'", &gz);
        return "gzipv2" + gz;
    };
    EXPECT_EQ(
        TXml(server.Octets(s, framedBody(plainTask)).Body).Root.attribute("part_size").as_ullong(),
        big.size());
    // The 30000 spaces shrink to very little, so only the expanded size can exceed 20000.
    const THttpAnswer bomb = server.Octets(s, framedBody(plainTask + std::string(30000, ' ')));
    EXPECT_EQ(bomb.Status, 413);
    // The right marker with unreadable data behind it is a malformed request (400), not an
    // oversized one (413).
    EXPECT_EQ(server.Octets(s, "gzipv2 not a gzip member").Status, 400);
}

TEST(ServerLimits, BatchesAndAnswersHaveCaps) {
    TTempDir dir;
    dir.Write("rel/a.ocx", std::string(3000, 'a'));
    dir.Write("rel/b.ocx", "b");
    TServerProcess server(
        {"--release", (dir.Path / "rel").string(), "--max-batch", "3", "--answer-limit", "6000"});
    const int64_t s = server.Login("nobody", "");
    const std::string part = "<CLIENTUPDATE action=\"get_file\" file_name=\"a.ocx\"/>";
    const std::string small = "<CLIENTUPDATE action=\"get_file\" file_name=\"b.ocx\"/>";
    const auto batch = [&](const std::vector<std::string>& tasks) {
        std::string text = "<TASK>";
        for (const auto& t : tasks)
            text += t;
        return server.Task(s, text + "</TASK>");
    };
    // Exactly at the cap of 3 sub-tasks. The 3000-byte part takes 4000 Base64 characters, which
    // leaves room under 6000 for the two small ones.
    EXPECT_EQ(ErrorCode(batch({part, small, small})), -1);
    EXPECT_EQ(ErrorCode(batch({small, small, small, small})), 1) << "too many sub-tasks";
    const std::string large = batch({part, part});
    EXPECT_EQ(ErrorCode(large), 1) << "two parts of 4000 Base64 bytes exceed 6000";
    // The error replaces the parts already gathered; an answer still carrying one of them would
    // have over 4000 bytes.
    EXPECT_LT(large.size(), 1000u);
}

// A request nested far deeper than any task gets an error answer, not a
// crash, and the server goes on serving.
TEST(ServerLimits, DeeplyNestedTasksAreRefused) {
    TTempDir dir;
    dir.Write("rel/a.ocx", "a");
    TServerProcess server({"--release", (dir.Path / "rel").string()});
    const int64_t s = server.Login("nobody", "");
    // Puts `depth` FILE elements inside each other under the root; the closing tags are gathered
    // in the same loop, so the XML stays well formed.
    const auto nested = [](const std::string& root, size_t depth) {
        std::string open, close;
        for (size_t i = 0; i < depth; ++i)
            open += "<FILE>", close += "</FILE>";
        return "<" + root + " action=\"compare_files\">" + open + close + "</" + root + ">";
    };
    // A single task and a batch have different roots, and both must refuse the depth.
    for (const char* root : {"CLIENTUPDATE", "TASK"}) {
        const std::string answer = server.Task(s, nested(root, 100000));
        EXPECT_EQ(ErrorCode(answer), 1) << root;
        // The error text has to name 256; the depth of 200 tried below stays under it.
        EXPECT_NE(answer.find("256"), std::string::npos) << answer;
    }
    EXPECT_EQ(ErrorCode(server.Task(s, nested("CLIENTUPDATE", 200))), -1)
        << "moderate depth is fine";
    EXPECT_GT(server.Login("nobody", ""), 0);
}
