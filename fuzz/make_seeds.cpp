// Writes starting inputs for the fuzz targets into <dir>/<target>/.
#include "lib/FileVersionInfo.h"
#include "lib/PEBuilder.h"
#include "lib/PayloadCompression.h"
#include "platform/Utf16.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Creates the target's folder on demand and replaces a seed of the same name. Binary mode keeps CR
// LF and NUL bytes exactly as given.
static void Seed(const fs::path& dir, const std::string& target, const std::string& name,
                 const std::string& bytes) {
    fs::create_directories(dir / target);
    std::ofstream(dir / target / name, std::ios::binary) << bytes;
}

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const fs::path dir = argv[1];
    Seed(dir, "datetime", "full", "2023-07-01T08:05:03.007");
    Seed(dir, "datetime", "date", "2024-02-29");
    Seed(dir, "datetime", "time", "12:00:00.000");
    Seed(dir, "datetime", "zone", "2023-07-01T08:05:03.123+03:00");
    // The leading byte 1 picks HEADER and job_id in the target and leaves bit 4 clear, so the
    // decoder's flag is false.
    Seed(dir, "xmlraw", "data",
         "\x01<DATA recordCount=\"2\"><HEADER><![CDATA[a;b\n]]></HEADER>"
         "<RESULT><![CDATA[x]]>&amp;&#1046;<![CDATA[y]]></RESULT></DATA>&#13;&#10;");
    // The target puts "gzipv2" in front itself, so no prefix is passed here, unlike in the octets
    // seed below.
    Seed(dir, "payload", "member", cu::GzipEncode(std::string(300, 'x') + "<a/>\r\n"));
    // The first two bytes give 3 columns and 2 rows. With the backslash read as an escape, both
    // rows fit: a, b;c, d and e, f\, g.
    Seed(dir, "valuelist", "table", std::string("\x03\x02", 2) + "a;b\\;c;d\r\ne;f\\\\;g\n");
    cu::TVersionResourceSpec spec;
    // High word 1 and low word 2, that is version 1.2, in agreement with the FileVersion string.
    spec.Fixed.dwFileVersionMS = 0x00010002;
    spec.Strings = {{"ProductName", "Клиент"}, {"FileVersion", "1.2"}};
    const std::string res = cu::BuildVersionResource(spec);
    Seed(dir, "pe", "pe32", cu::test::PEWithResource(false, res));
    Seed(dir, "pe", "pe64", cu::test::PEWithResource(true, res));
    // The bare block, without an image around it, is for the target's fallback, which takes the
    // whole input as version data when no resource is found.
    Seed(dir, "pe", "block", res);
    // FF FE is the UTF-16LE byte order mark. The values cover the default name, a dword (2a is
    // 42), hex data continued on a second line, typed hex, and the deletion of a value and of a
    // key.
    Seed(dir, "regfile", "hive",
         "\xFF\xFE" + cu::Utf8ToUtf16LE("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Тест]\r\n"
                                        "@=\"x\\\\y\"\r\n\"D\"=dword:0000002a\r\n"
                                        "\"B\"=hex:01,02,\\\r\n  03\r\n\"E\"=hex(2):41,00,00,00\r\n"
                                        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n\"G\"=-\r\n"
                                        "[-HKEY_CURRENT_USER\\Software\\Old]\r\n"));
    // a.ocx is 3 bytes long in the target's fixture, so its SIZE agrees; the second name points
    // outside the release folder.
    Seed(dir, "servertask", "compare",
         "<CLIENTUPDATE action=\"compare_files\"><FILE><FILE NAME=\"a.ocx\" SIZE=\"3\" "
         "CRC=\"1\"/><FILE NAME=\"..\\x.ocx\" SIZE=\"1\"/></FILE><RESOURCE><RESOURCE "
         "NAME=\"CLIENT\"/></RESOURCE></CLIENTUPDATE>");
    // The fixture's b.bpl holds "bpl", so offset 1 with at most 2 bytes asks for exactly the rest,
    // "pl".
    Seed(dir, "servertask", "get_file",
         "<CLIENTUPDATE action=\"get_file\" file_name=\"\\Help\\b.bpl\" max_size=\"2\" "
         "offset=\"1\"/>");
    Seed(dir, "servertask", "batch",
         "<TASK><DATASETFETCH action=\"fetch\" providerName=\"ReleaseFiles\" "
         "fields=\"NAME;SIZE\\;\" maxRows=\"1\" dataVersion=\"1\"/><CLIENTUPDATE "
         "action=\"get_resource_description\"/></TASK>");
    // The first byte: 1 = octet body, 2 = with a Content-Length.
    Seed(dir, "serverrequest", "form",
         "\x02method=job_process&sessionid=1&task=%3CCLIENTUPDATE%20action%3D%22get_file%22%20"
         "file_name%3D%22a.ocx%22%2F%3E");
    // The target replaces session 1 with the fixture's open session, whose real number a seed
    // cannot know.
    Seed(dir, "serverrequest", "status", "\x02method=job_get_status&sessionid=1&job_id=1");
    // Session 0 is passed on as it stands. The plus signs are form encoding for blanks, where the
    // form seed uses %20.
    Seed(dir, "serverrequest", "login",
         "\x02method=job_process&sessionid=0&task=<SESSIONPROVIDER+action=\"login\"+"
         "LOGIN=\"nobody\"+PASSWORD=\"ver3:D41D8CD98F00B204E9800998ECF8427E\"/>");
    // First byte 3 sets both bits. The 9000 blanks pack into a small body yet expand to well under
    // the target's limit of 65536.
    Seed(dir, "serverrequest", "octets",
         "\x03" + cu::GzipEncode(std::string(9000, ' ') +
                                     "<CLIENTUPDATE action=\"get_resource_description\"/>",
                                 "gzipv2"));
    // Covers a comment, an empty line, blanks around the name and the equals sign, both line
    // endings and hex digits in either case.
    Seed(dir, "serverusers", "file",
         "# users\nalice=ver3:0123456789ABCDEF0123456789abcdef\n\n bob = "
         "ver3:D41D8CD98F00B204E9800998ECF8427E\r\n");
    // The second E has neither flags nor MESSAGE, which takes the target through its defaults.
    Seed(dir, "errortext", "error",
         "error:<ERROR code=\"5\"><MESSAGE><![CDATA[m]]></MESSAGE><IGNORE_PARAMS>"
         "<IGNORE_PARAMS CODE=\"1\" PARAM=\"p\"/></IGNORE_PARAMS><ERROR-LIST><E flags=\"1\">"
         "<MESSAGE><![CDATA[a]]></MESSAGE></E><E/></ERROR-LIST></ERROR>");
    Seed(dir, "errortext", "yul", "YUL-00042 Ошибка");
    Seed(dir, "jobstatus", "status",
         "<R><status global_work_amount=\"10\" global_completion_status=\"3\" "
         "global_task_name=\"t\" local_work_amount=\"2\" local_completion_status=\"1\" "
         "local_task_name=\"l\"/></R>");
    // The CRC is 2^32 + 1, one more than 32 bits can count. Both names differ in letter case from
    // the target's masks.
    Seed(dir, "updateanswer", "compare",
         "<TASK><R><WARNINGS><WARNING>w</WARNING></WARNINGS><FILE action=\"copy\" "
         "NAME=\"\\docs\\a.txt\" CRC=\"4294967297\" file_size=\"17\"/><FILE action=\"delete\" "
         "NAME=\"x.dll\"/></R></TASK>");
    // Four Base64 characters without padding carry three bytes, which agrees with part_size.
    Seed(dir, "updateanswer", "part",
         "<R part_size=\"3\" finished=\"True\" time=\"2024-03-05T10:20:31.000\">"
         "<FILE>QUJD</FILE></R>");
    // The URL key comes twice, in different letter case, with a comment line before the second.
    Seed(dir, "ini", "client",
         "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://x/\r\nStallTimeout=5\r\n"
         "; note\r\nurl=twice\r\n");
    // A line break and a blank separate the groups; the padded last one carries a single byte, so
    // 3 + 3 + 1 = 7 come out.
    Seed(dir, "base64", "lines", "QUJD\r\nREVG Rw==");
    Seed(dir, "resources", "description",
         "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\"><ITEM><ITEM PATH=\"*.DLL\"/>"
         "<ITEM PATH=\"*.dll\"/><ITEM PATH=\"DOCS\\*.*\"/></ITEM></RESOURCE></RESOURCE>"
         "</RESOURCELIST>&#13;&#10;");
    // The file name stands last on its line and contains a blank, so splitting the line at every
    // blank would cut it.
    Seed(dir, "manifest", "signed",
         "ClientUpdater release manifest 1\nproduct p\nsequence 3\nexpires 2027-01-31\n"
         "signed-by ko6/Eqs1Je3FlyqNSNAHY9CNhvBkQ+9nRi8hqZhyVmU=\n"
         "file 3 3983506042 98ea6e4f216f2fb4b69fff9b3a44842c38686ca685f3f55dc48c5d3fb1107be4 "
         "docs\\a b.dll\n");
    return 0;
}
