/*
 * Starts server processes on a small release folder and checks what they answer to update
 * requests. The fixture writes the folder before the test body runs; the test then starts a server
 * on it, logs in, sends XML tasks under the session id it got and parses the answers. Files is
 * both the source of what lies on disk and the base from which expected sizes and checksums are
 * worked out. Failures are compared by the number ErrorCode takes from the answer, with -1 for an
 * answer that is no error. Some tests change the folder while the server runs and expect the next
 * answer to follow.
 */
#include "ServerProcess.h"

#include <zlib.h>

using namespace cu::test;

namespace {

// Starts from 0, the initial value for zlib's crc32, and passes the whole string in one call, so
// its length has to fit zlib's 32-bit uInt.
uint32_t Crc(const std::string& s) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Makes the same n bytes on each call. The i / 251 term keeps them from repeating every 256 bytes:
// byte 0 is 0, while byte 256 is 0 + 1 = 1. Data put together from a wrong offset therefore shows
// up in a comparison even when the shift is a multiple of 256.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
    return s;
}

// A release folder with a few files of the built-in components, and a server
// publishing it with an anonymous session open.
struct TRelease : ::testing::Test {
    // Declared before Root, which is built from its path; members are initialized in this order.
    TTempDir Dir;
    fs::path Root = Dir.Path / "rel";
    // Keys are names as the protocol writes them, with backslashes. The sizes matter to the tests:
    // the program file has exactly 200000 bytes, two full parts of 100000, and "crc.bpl" has 4, so
    // that a client copy can differ in content alone.
    std::map<std::string, std::string> Files = {
        {"MAINCONTROLLER.EXE", Pattern(200000)},
        {"same.ocx", "unchanged"},
        {"grown.ocx", "longer than before"},
        {"crc.bpl", "abcd"},
        {"Help\\a.bpl", "in a folder, not a component mask"},
        {"client.ini", "[SERVER]"},
    };
    // Turns the protocol's backslashes into slashes for the disk, so the "Help" entry becomes a
    // file in a subfolder and not a file with a backslash in its name.
    void SetUp() override {
        for (const auto& [key, content] : Files) {
            std::string rel = key;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            Dir.Write("rel/" + rel, content);
        }
    }
    // Describes a file as a client would report it. Size and CRC come from the content given here,
    // not from the release, so a test can claim an older or damaged copy. The name goes into the
    // XML unescaped and must hold no markup characters.
    std::string FileElement(const std::string& name, const std::string& content) {
        return "<FILE NAME=\"" + name + "\" SIZE=\"" + std::to_string(content.size()) +
               "\" TIME=\"2020-01-01T10:00:00.000\" CRC=\"" + std::to_string(Crc(content)) + "\"/>";
    }
};

} // namespace

// Takes the decision through one request that mixes files that are current, outdated, surplus and
// out of scope, then looks at the exact set of actions that comes back.
TEST_F(TRelease, CompareFilesDecidesCopyAndDelete) {
    TServerProcess server({"--release", Root.string()});
    const int64_t s = server.Login("nobody", "");
    // "same.ocx" agrees in size and CRC. "GROWN.OCX" differs in letter case and has 6 bytes
    // against 18. "crc.bpl" has the same 4 bytes of length but another CRC. "gone.bpl" is not in
    // the release, and the last two must get no action. The main program is not reported at all,
    // so the client is taken to lack it.
    const std::string request =
        "<CLIENTUPDATE action=\"compare_files\"><FILE>" + FileElement("same.ocx", "unchanged") +
        FileElement("GROWN.OCX", "longer") + FileElement("crc.bpl", "abce") +
        FileElement("gone.bpl", "x") + FileElement("notes.txt", "outside every mask") +
        FileElement("..\\up.ocx", "unsafe") +
        "</FILE><RESOURCE><RESOURCE NAME=\"CLIENT\"/></RESOURCE></CLIENTUPDATE>";
    TXml x(server.Task(s, request));
    std::map<std::string, std::string> got;
    // Folds each answer into one string, action first and then CRC and size for a copy, so that a
    // single map comparison finds missing, surplus and wrong entries alike, whatever their order.
    for (auto f : x.Root.children("FILE")) {
        std::string what = f.attribute("action").value();
        if (what == "copy")
            what += ":" + std::string(f.attribute("CRC").value()) + ":" +
                    f.attribute("file_size").value();
        got[f.attribute("NAME").value()] = what;
    }
    // Names come back with a leading backslash and in the release's spelling, so "GROWN.OCX" is
    // answered as "grown.ocx". "same.ocx" is absent although its reported time is a fixed one from
    // 2020: size and CRC decide, not the time. "client.ini" and the file under "Help" are absent
    // because the CLIENT component does not cover them.
    const std::map<std::string, std::string> want = {
        {"\\MAINCONTROLLER.EXE",
         "copy:" + std::to_string(Crc(Files["MAINCONTROLLER.EXE"])) + ":200000"},
        {"\\grown.ocx", "copy:" + std::to_string(Crc(Files["grown.ocx"])) + ":18"},
        {"\\crc.bpl", "copy:" + std::to_string(Crc("abcd")) + ":4"},
        {"\\gone.bpl", "delete"},
    };
    EXPECT_EQ(got, want);
    // A server playing one that knows nothing of sizes announces none.
    TServerProcess sizeless({"--release", Root.string(), "--no-file-size"});
    const int64_t n = sizeless.Login("nobody", "");
    TXml plain(sizeless.Task(n, request));
    // Stops the test when no file is listed, as the loop below would then pass without having
    // checked anything.
    ASSERT_TRUE(plain.Root.child("FILE"));
    for (auto f : plain.Root.children("FILE"))
        EXPECT_FALSE(f.attribute("file_size")) << f.attribute("NAME").value();

    // The INI component adds its own files; an unknown one is an error.
    TXml ini(server.Task(s, "<CLIENTUPDATE action=\"compare_files\"><FILE/><RESOURCE>"
                            "<RESOURCE NAME=\"ini\"/></RESOURCE></CLIENTUPDATE>"));
    EXPECT_STREQ(ini.Root.child("FILE").attribute("NAME").value(), "\\client.ini");
    EXPECT_EQ(ErrorCode(server.Task(s, "<CLIENTUPDATE action=\"compare_files\"><RESOURCE>"
                                       "<RESOURCE NAME=\"NOSUCH\"/></RESOURCE></CLIENTUPDATE>")),
              4);
}

// Both requests go to the same running server, so a checksum kept from the first one must not be
// used once the file has changed.
TEST_F(TRelease, CrcFollowsAFileThatChanges) {
    TServerProcess server({"--release", Root.string()});
    const int64_t s = server.Login("nobody", "");
    // The empty file list says the client has nothing, so "same.ocx" is listed for copying along
    // with its CRC. Were it not listed, the lookup would give an empty string and the comparison
    // would fail.
    const auto crcOf = [&] {
        TXml x(server.Task(s, "<CLIENTUPDATE action=\"compare_files\"><FILE/><RESOURCE>"
                              "<RESOURCE NAME=\"CLIENT\"/></RESOURCE></CLIENTUPDATE>"));
        return std::string(
            x.Root.find_child_by_attribute("FILE", "NAME", "\\same.ocx").attribute("CRC").value());
    };
    EXPECT_EQ(crcOf(), std::to_string(Crc("unchanged")));
    // The new text has 29 bytes instead of 9, so the change can be told by size even if both
    // writes carry the same file time.
    Dir.Write("rel/same.ocx", "different content, other size");
    EXPECT_EQ(crcOf(), std::to_string(Crc("different content, other size")));
}

// The last part is marked finished; a server of the stricter kind closes a
// file that ends on a part boundary with one more part without data, and
// answers an offset past the end with an error.
TEST_F(TRelease, GetFileFinishesWhereTheFileEnds) {
    using TParts = std::vector<std::pair<size_t, std::string>>;
    // Each expected part is its decoded size and its "finished" mark. The 200000 bytes end right
    // on a part boundary: by default the second part is already the last, while the stricter
    // server marks it "0" and needs a third request, at offset 200000, for the empty closing part.
    const struct {
        std::vector<std::string> Mode;
        TParts Want;
    } cases[] = {
        {{}, {{100000, "0"}, {100000, "1"}}},
        {{"--empty-last-part", "--strict-offsets"}, {{100000, "0"}, {100000, "0"}, {0, "1"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--release", Root.string()};
        args.insert(args.end(), c.Mode.begin(), c.Mode.end());
        TServerProcess server(args);
        const int64_t s = server.Login("nobody", "");
        // Asks for at most 100000 bytes from the given offset; the loop below and the check past
        // the end share it.
        const auto part = [&](size_t offset) {
            return server.Task(
                s, "<CLIENTUPDATE action=\"get_file\" file_name=\"\\MAINCONTROLLER.EXE\" "
                   "max_size=\"100000\" offset=\"" +
                       std::to_string(offset) + "\"/>");
        };
        std::string data;
        TParts parts;
        // The longest expected run is three parts. The limit of four ends the loop even if the
        // server never reports the file as finished, and the comparison of parts then fails.
        for (int i = 0; i < 4; ++i) {
            // The offset is the number of bytes received so far: 0, then 100000, then 200000 if
            // the server wants a closing part.
            TXml x(part(data.size()));
            const std::string b64 = x.Root.child("FILE").text().get();
            std::string decoded;
            // Decodes with the system's base64 program, so the check does not lean on the
            // project's own Base64 code.
            Shell("base64 -d '" + Dir.Write("part.b64", b64).string() + "'", &decoded);
            // The size counts the decoded bytes, not the longer Base64 text.
            EXPECT_EQ(x.Root.attribute("part_size").as_ullong(), decoded.size());
            // 23 characters is the length of a date and time with milliseconds, as in the form
            // FileElement writes.
            EXPECT_EQ(std::string(x.Root.attribute("time").value()).size(), 23u)
                << x.Root.attribute("time").value();
            parts.emplace_back(decoded.size(), x.Root.attribute("finished").value());
            data += decoded;
            if (parts.back().second == "1")
                break;
        }
        EXPECT_EQ(parts, c.Want) << c.Mode.size();
        // Compared as a plain truth value, so a failure does not print 200000 bytes of binary
        // data.
        EXPECT_TRUE(data == Files["MAINCONTROLLER.EXE"]);
        // One byte past the end. Offset 200000 itself is still valid for the stricter server, as
        // the closing part above needs it.
        const std::string past = part(200001);
        if (c.Mode.empty()) {
            EXPECT_STREQ(TXml(past).Root.attribute("finished").value(), "1");
        } else {
            EXPECT_EQ(ErrorCode(past), 1) << past;
            EXPECT_NE(past.find("offset 200001 beyond size 200000"), std::string::npos) << past;
        }
    }

    // A request for more than the cap gets a capped part.
    TServerProcess capped({"--release", Root.string(), "--max-part", "1000"});
    const int64_t c = capped.Login("nobody", "");
    TXml x(capped.Task(c, "<CLIENTUPDATE action=\"get_file\" file_name=\"MAINCONTROLLER.EXE\" "
                          "max_size=\"2000000000\" offset=\"199500\"/>"));
    // From offset 199500 there are 200000 - 199500 = 500 bytes left, so this part reaches the end
    // of the file and is marked finished.
    EXPECT_STREQ(x.Root.attribute("part_size").value(), "500");
    EXPECT_STREQ(x.Root.attribute("finished").value(), "1");
}

// Tries to get at a file beside the release, first by name and then through links, and checks that
// fetching and listing follow the same rule.
TEST_F(TRelease, NamesThatLeaveTheReleaseAreRefused) {
    TTempDir outside;
    outside.Write("secret.ocx", "secret");
    // Two links lead out of the release, one to a file and one to a folder; the third points to a
    // file inside it and must go on working. The target decides, not the fact that it is a link.
    fs::create_symlink(outside.Path / "secret.ocx", Root / "link.ocx");
    fs::create_symlink(outside.Path, Root / "linkdir");
    fs::create_symlink(Root / "same.ocx", Root / "inner.ocx");
    TServerProcess server({"--release", Root.string()});
    const int64_t s = server.Login("nobody", "");
    const auto get = [&](const std::string& name) {
        return server.Task(s, "<CLIENTUPDATE action=\"get_file\" file_name=\"" + name +
                                  "\" max_size=\"100\" offset=\"0\"/>");
    };
    // Covers parent steps with either slash, also behind a real folder, network paths, drive names
    // with and without a slash, absolute paths, both outward links, and names that stand for the
    // release folder or for nothing.
    const std::string escapes[] = {
        "..\\secret.ocx",
        "Help\\..\\..\\secret.ocx",
        "../secret.ocx",
        "\\\\server\\share\\secret.ocx",
        "C:\\secret.ocx",
        "C:secret.ocx",
        "/etc/passwd",
        "//etc/passwd",
        "link.ocx",
        "linkdir\\secret.ocx",
        ".",
        "",
    };
    for (const auto& name : escapes) {
        // Each of these names must give error 1. The text of the answer is searched as well, so
        // that a refusal with the right code does not pass if it carries data along.
        const std::string answer = get(name);
        EXPECT_EQ(ErrorCode(answer), 1) << name << " -> " << answer;
        EXPECT_EQ(answer.find("c2VjcmV0"), std::string::npos) << name;
    }
    EXPECT_EQ(ErrorCode(get("inner.ocx")), -1) << "a link that stays inside is served";
    // A harmless name that does not exist gets code 4, not the 1 of a refused name. rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(get("nosuch.ocx").rfind("YUL-0004 ", 0), 0u);

    // The listing has to agree with get_file, or clients would be told to copy a file that they
    // are then refused.
    TXml x(server.Task(s, "<CLIENTUPDATE action=\"compare_files\"><FILE/><RESOURCE>"
                          "<RESOURCE NAME=\"CLIENT\"/></RESOURCE></CLIENTUPDATE>"));
    EXPECT_FALSE(x.Root.find_child_by_attribute("FILE", "NAME", "\\link.ocx"));
    EXPECT_TRUE(x.Root.find_child_by_attribute("FILE", "NAME", "\\inner.ocx"));
}

TEST_F(TRelease, ResourceDescriptionCarriesEveryConfiguredItem) {
    const fs::path ini = Dir.Write("upd.ini", "[HTTP]\r\nURL=http://upd/\r\n");
    // Both files are written with CRLF line ends, which lets the checks below see what becomes of
    // them in attributes and in element text.
    const fs::path res = Dir.Write(
        "res.xml", "<RESOURCELIST>\r\n<RESOURCE><RESOURCE NAME=\"X\" REQUIRED=\"1\"><ITEM>"
                   "<ITEM PATH=\"*.ocx\"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");
    TServerProcess server({"--release", Root.string(), "--resources", res.string(), "--update-kind",
                           "2", "--share-folder", "\\\\srv\\share", "--pathes-list",
                           "\\\\a\\x;\\\\b\\y", "--update-server-ini", ini.string(), "--warn",
                           "Обратите внимание", "--hint", "Подсказка"});
    const int64_t s = server.Login("nobody", "");
    TXml x(server.Task(s, "<CLIENTUPDATE action=\"get_resource_description\"/>"));
    // By the rules of XML a raw line break in an attribute reads back as a space, so the value
    // equals the file only if the line ends were written as character references.
    EXPECT_EQ(x.Root.attribute("client_resource_description").value(), ReadFile(res));
    EXPECT_STREQ(x.Root.attribute("client_update_type_default").value(), "2");
    EXPECT_STREQ(x.Root.attribute("client_share_folder").value(), "\\\\srv\\share");
    EXPECT_STREQ(x.Root.attribute("client_pathes_list").value(), "\\\\a\\x;\\\\b\\y");
    EXPECT_EQ(x.Root.attribute("update_server_ini").value(), ReadFile(ini));
    // The element's text is itself an XML document, so it is parsed a second time.
    TXml params(x.Root.child("client_updater_params").text().get());
    std::string iniText = ReadFile(ini);
    std::erase(iniText, '\r');
    EXPECT_EQ(params.Root.child("ini").text().get(), iniText) << "line ends become LF in XML text";
    EXPECT_STREQ(x.Root.child("WARNINGS").first_child().text().get(), "Обратите внимание");
    EXPECT_STREQ(x.Root.child("HINTS").first_child().text().get(), "Подсказка");

    // Without options only the built-in description is given.
    TServerProcess plain({"--release", Root.string()});
    TXml p(plain.Task(plain.Login("nobody", ""),
                      "<CLIENTUPDATE action=\"get_resource_description\"/>"));
    // The single attribute is the resource description read next; share folder, path list and the
    // other settings must be left out altogether, not sent empty.
    EXPECT_EQ(std::distance(p.Root.attributes_begin(), p.Root.attributes_end()), 1);
    TXml builtIn(p.Root.attribute("client_resource_description").value());
    EXPECT_STREQ(builtIn.Root.name(), "RESOURCELIST");
    EXPECT_FALSE(p.Root.first_child());
}

// Reads the release as a data set: first the fields, then the rows in two batches, where the
// version returned by the first fetch is the starting point of the second.
TEST_F(TRelease, MetadataAndFetchListTheRelease) {
    TServerProcess server({"--release", Root.string()});
    const int64_t s = server.Login("nobody", "");
    TXml meta(server.Call("get_metadata", s, {{"provider_name", "ReleaseFiles"}}).Body);
    std::string names;
    // Joins name and type without a separator, so "SIZE2;" is the field SIZE with type 2. The
    // order of the fields is checked along with them.
    for (auto f : meta.Root.child("fields").children())
        names += std::string(f.attribute("name").value()) + f.attribute("type").value() + ";";
    EXPECT_EQ(names, "NAME0;SIZE2;TIME1;");
    EXPECT_TRUE(meta.Root.child("header") && meta.Root.child("params"));
    EXPECT_EQ(ErrorCode(server.Call("get_metadata", s, {{"provider_name", "Nope"}}).Body), 4);

    // Added while the server runs, it makes seven files with the fixture's six. The semicolon in
    // its name is also the separator between fields, so the row has to escape it.
    Dir.Write("rel/x;y.ocx", "semicolon");
    // The version says how many rows the caller already has, "0" for none. A maxRows of 0 sets no
    // limit.
    const auto fetch = [&](const std::string& version, int maxRows) {
        return TXml(server.Task(s, "<DATASETFETCH action=\"fetch\" providerName=\"ReleaseFiles\" "
                                   "paramNames=\"emptyArray\" "
                                   "paramValues=\"emptyArray\" fields=\"NAME;SIZE\" maxRows=\"" +
                                       std::to_string(maxRows) + "\" dataVersion=\"" + version +
                                       "\" zip_result=\"0\"/>"));
    };
    // Puts the counters in a fixed order, each followed by a space, so one string shows the state
    // of a fetch.
    const auto counts = [](const TXml& x) {
        std::string s;
        for (const char* a : {"recordCount", "fieldCount", "rowCount", "headerCount",
                              "deletedCount", "dataVersion", "finished"})
            s += std::string(x.Root.attribute(a).value()) + " ";
        return s;
    };
    const TXml first = fetch("0", 2);
    // Of 7 records with 2 fields this batch has 2 rows; the version is now 2 and the fetch is not
    // finished.
    EXPECT_EQ(counts(first), "7 2 2 0 0 2 0 ");
    // Plain byte order would put "Help" and "MAINCONTROLLER.EXE", with their capitals, ahead of
    // these two.
    EXPECT_STREQ(first.Root.child("RESULT").text().get(), "client.ini;8\ncrc.bpl;4\n");
    const TXml rest = fetch("2", 0);
    // Going on from version 2 gives the other 5 rows, brings the version to 7 and finishes the
    // fetch.
    EXPECT_EQ(counts(rest), "7 2 5 0 0 7 1 ");
    const std::string rows = rest.Root.child("RESULT").text().get();
    // A backslash in a name is doubled in the row and a semicolon gets a backslash before it, so a
    // reader can still split the row at the plain semicolons.
    EXPECT_NE(rows.find("\nHelp\\\\a.bpl;33\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\nx\\;y.ocx;9\n"), std::string::npos) << rows;
    EXPECT_EQ(
        ErrorCode(server.Task(s, "<DATASETFETCH action=\"fetch\" providerName=\"ReleaseFiles\" "
                                 "fields=\"NAME;COLOR\"/>")),
        1);
    EXPECT_EQ(ErrorCode(server.Call("get_metadata", 0, {{"provider_name", "ReleaseFiles"}}).Body),
              8);
}

TEST_F(TRelease, OctetStreamCallCarriesMethodAndSessionInHeaders) {
    TServerProcess server({"--release", Root.string()});
    const int64_t s = server.Login("nobody", "");
    const THttpAnswer a = server.Octets(s, "<CLIENTUPDATE action=\"get_file\" "
                                           "file_name=\"same.ocx\" max_size=\"100000\"/>");
    EXPECT_EQ(a.Status, 200);
    TXml x(a.Body);
    EXPECT_STREQ(x.Root.child("FILE").text().get(), "dW5jaGFuZ2Vk");
    // The request names no file either, yet the answer is 8, the code for a missing session: the
    // session is checked first.
    EXPECT_EQ(ErrorCode(server.Octets(0, "<CLIENTUPDATE action=\"get_file\"/>").Body), 8);
}

TEST_F(TRelease, BatchRunsSubTasksUntilTheFirstFailure) {
    TServerProcess server({"--release", Root.string()});
    const int64_t s = server.Login("nobody", "");
    // The second task fails with code 4. The marker beside it names that very code but does not
    // let the failure pass, and the third task must not run.
    TXml x(server.Task(s, "<TASK zip_result=\"0\">"
                          "<CLIENTUPDATE action=\"get_file\" file_name=\"same.ocx\"/>"
                          "<ignore_exception id=\"4\"/>"
                          "<CLIENTUPDATE action=\"get_file\" file_name=\"nosuch.ocx\"/>"
                          "<CLIENTUPDATE action=\"get_resource_description\"/>"
                          "</TASK>"));
    EXPECT_STREQ(x.Root.name(), "TASK");
    std::vector<std::string> completed;
    for (auto r : x.Root.children())
        completed.push_back(r.attribute("completed").value());
    // Two entries for three tasks: the failed one is still reported, the one after it is not, and
    // the marker has no entry of its own.
    EXPECT_EQ(completed, (std::vector<std::string>{"true", "false"}));
    EXPECT_STREQ(x.Root.first_child().child("FILE").text().get(), "dW5jaGFuZ2Vk");
    // The error XML holds CDATA of its own, so it travels in several sections.
    std::string errStr;
    // A CDATA section cannot hold another one, so the text is split; reading just the first piece
    // would give a broken document.
    for (auto section : x.Root.last_child().child("errStr").children())
        errStr += section.value();
    TXml error(errStr);
    EXPECT_STREQ(error.Root.name(), "ERROR");
    EXPECT_EQ(error.Root.attribute("code").as_int(), 4);
}

TEST_F(TRelease, IgnorableErrorUntilTheTaskCarriesItsMarker) {
    TServerProcess server({"--release", Root.string(), "--ignorable-error", "Первая строка",
                           "--ignorable-error", "Вторая строка"});
    const int64_t s = server.Login("nobody", "");
    // Left without its closing so that the same task can be sent first bare and then with the
    // marker inside.
    const std::string task = "<CLIENTUPDATE action=\"get_resource_description\"";
    const std::string answer = server.Task(s, task + "/>");
    ASSERT_EQ(ErrorCode(answer), 9) << answer;
    // Six characters stand before the XML in this answer and have to be cut off. The assertion
    // above makes sure that it is an error at all.
    TXml e(answer.substr(6));
    EXPECT_STREQ(e.Root.child("MESSAGE").text().get(), "Первая строка");
    EXPECT_STREQ(e.Root.child("IGNORE_PARAMS").child("IGNORE_PARAMS").attribute("CODE").value(),
                 "9");
    std::vector<std::string> rows;
    for (auto row : e.Root.child("ERROR-LIST").children())
        rows.push_back(std::string(row.attribute("flags").value()) + " " +
                       row.child("MESSAGE").text().get());
    // Both configured messages are listed in the order of the options, and the first also serves
    // as the main message. The code 9 given with them is the id that the repeated task must carry.
    EXPECT_EQ(rows, (std::vector<std::string>{"1 Первая строка", "1 Вторая строка"}));

    // Repeated with the marker the client adds when the user lets it pass.
    TXml ok(server.Task(s, task + "><ignore_exception id=\"9\"/></CLIENTUPDATE>"));
    EXPECT_TRUE(ok.Root.attribute("client_resource_description")) << ok.Root.name();
}
