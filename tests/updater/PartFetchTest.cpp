// The fetch of files in parts, several requests at a time, against the real
// task layer of update-server (in this process, over a release folder in a
// temp dir); the sender holds back or fails chosen parts.
#include "updater/PartFetch.h"
#include "TestEnv.h"
#include "lib/Checksums.h"
#include "lib/XMLLookup.h"
#include "nserver/ServerException.h"
#include "platform/FileSystem.h"
#include "server/ServerTasks.h"
#include "updater/UpdateFromServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

using namespace cu;
using namespace cu::test;

namespace {

std::string Bytes(size_t n, unsigned seed) {
    std::mt19937 rnd(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rnd());
    return s;
}

struct TRelease {
    TempDir Dir;
    std::map<std::string, std::string> Files{
        {"big.bpl", Bytes(350000, 1)}, {"small.dll", Bytes(50000, 2)}, {"empty.txt", ""}};
    std::unique_ptr<TServerContext> Ctx;

    explicit TRelease(size_t maxPart = size_t(1) << 20,
                      const std::function<void(TServerOptions&)>& tweak = {},
                      const std::map<std::string, std::string>& more = {}) {
        Files.insert(more.begin(), more.end());
        std::filesystem::create_directories(Dir.Path() / "rel");
        std::filesystem::create_directories(Dir.Path() / "prog");
        for (const auto& [name, bytes] : Files)
            Dir.Write("rel/" + name, bytes);
        TServerOptions o;
        o.ReleaseDir = Dir.Path() / "rel";
        o.MaxPart = maxPart;
        if (tweak)
            tweak(o);
        Ctx = std::make_unique<TServerContext>(o);
    }

    std::string Answer(const std::string& task) { return RunTask(*Ctx, ParseTask(task), {}); }
    std::string Part(const std::string& name, int64_t offset) {
        return Answer(PartTaskText(name, offset, 100000, false));
    }

    // With `announce`, each file's size as the server announces it.
    std::vector<TFileFetch> Fetches(bool announce = false) const {
        std::vector<TFileFetch> out;
        for (const auto& [name, bytes] : Files) {
            out.emplace_back();
            out.back().Name = "\\" + name;
            if (announce)
                out.back().Announced = int64_t(bytes.size());
            out.back().Staged = (Dir.Path() / "prog" / (name + ".~new")).string();
        }
        return out;
    }

    void ExpectStaged(const std::vector<TFileFetch>& fetches) const {
        for (const TFileFetch& f : fetches) {
            const std::string& want = Files.at(f.Name.substr(1));
            EXPECT_EQ(ReadFile(f.Staged), want) << f.Name;
            EXPECT_EQ(f.Size, int64_t(want.size())) << f.Name;
            EXPECT_FALSE(f.Time.empty()) << f.Name;
            if (f.Summed) {
                EXPECT_EQ(f.Crc, UpdateCRC32(0, want)) << f.Name;
            }
        }
    }
};

const TPartFallback NoFallback = [](const std::string& name, int64_t) -> TXMLNode {
    ADD_FAILURE() << "fell back for " << name;
    return {};
};

} // namespace

TEST(PartFetch, PartsAnsweredOutOfOrderLandAtTheirOffsets) {
    TRelease rel;
    // With the sizes announced, the second part of the large file is held
    // back until its fourth is answered, so later parts are written before
    // earlier ones.
    std::mutex lock;
    std::condition_variable cv;
    std::vector<int64_t> answered;
    const TPartSender send = [&](const std::string& name, int64_t offset) {
        const bool big = name == "\\big.bpl";
        std::unique_lock guard(lock);
        if (big && offset == 100000)
            cv.wait_for(guard, std::chrono::seconds(20), [&] {
                return std::find(answered.begin(), answered.end(), 300000) != answered.end();
            });
        guard.unlock();
        std::string answer = rel.Part(name, offset);
        guard.lock();
        if (big)
            answered.push_back(offset);
        cv.notify_all();
        return answer;
    };
    std::vector<TFileFetch> fetches = rel.Fetches(true);
    FetchFileParts(fetches, 4, 100000, send, NoFallback, [] {});
    rel.ExpectStaged(fetches);
    const auto at = [&](int64_t o) { return std::find(answered.begin(), answered.end(), o); };
    ASSERT_NE(at(100000), answered.end());
    EXPECT_LT(at(300000), at(100000)) << "the fourth part came back first";
    for (const TFileFetch& f : fetches)
        EXPECT_TRUE(f.Summed) << f.Name << ": parts from 0 are summed as they come";
}

TEST(PartFetch, ShortPartsAndAResumedFileComeOutWhole) {
    // The server sends at most 30000 bytes a part, less than asked for.
    TRelease rel(30000);
    std::vector<TFileFetch> fetches = rel.Fetches();
    // A download cut off earlier goes on where it stopped; bytes beyond are
    // cut away.
    TFileFetch& big = *std::find_if(fetches.begin(), fetches.end(),
                                    [](const TFileFetch& f) { return f.Name == "\\big.bpl"; });
    rel.Dir.Write("prog/big.bpl.~new", rel.Files["big.bpl"].substr(0, 120000) + "junk");
    big.From = 120000;
    FetchFileParts(
        fetches, 3, 100000,
        [&](const std::string& name, int64_t offset) { return rel.Part(name, offset); }, NoFallback,
        [] {});
    rel.ExpectStaged(fetches);
    EXPECT_FALSE(big.Summed) << "a resumed file is checked by reading it back";
}

// The caller hears of each file once, on its own thread, when the file is
// whole; an error it raises stops the fetch.
TEST(PartFetch, EachFileIsReportedOnceWholeAndItsErrorStopsTheFetch) {
    TRelease rel;
    const TPartSender send = [&](const std::string& name, int64_t offset) {
        return rel.Part(name, offset);
    };
    std::vector<TFileFetch> fetches = rel.Fetches();
    const auto caller = std::this_thread::get_id();
    std::vector<size_t> reported;
    FetchFileParts(
        fetches, 4, 100000, send, NoFallback, [] {},
        [&](size_t i) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(ReadFile(fetches[i].Staged), rel.Files.at(fetches[i].Name.substr(1)));
            reported.push_back(i);
        });
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<size_t>{0, 1, 2}));

    fetches = rel.Fetches();
    int calls = 0;
    EXPECT_THROW(FetchFileParts(
                     fetches, 4, 100000, send, NoFallback, [] {},
                     [&](size_t) {
                         ++calls;
                         throw ENError("Файл получен с сервера с ошибкой", 0);
                     }),
                 ENError);
    EXPECT_EQ(calls, 1);
}

TEST(PartFetch, AnswersOutsideTheDirectRoadGoTheOrdinaryWay) {
    TRelease rel;
    int fallbacks = 0;
    const TPartSender send = [&](const std::string& name, int64_t offset) {
        if (name == "\\small.dll")
            return std::string("job started:17");
        return rel.Part(name, offset);
    };
    const TPartFallback fallback = [&](const std::string& name, int64_t offset) {
        ++fallbacks;
        return XMLLoadRoot(rel.Part(name, offset));
    };
    std::vector<TFileFetch> fetches = rel.Fetches();
    FetchFileParts(fetches, 4, 100000, send, fallback, [] {});
    rel.ExpectStaged(fetches);
    EXPECT_EQ(fallbacks, 1);
    // Without a direct road every part goes the ordinary way, one by one:
    // four of the large file, one each of the others.
    fallbacks = 0;
    fetches = rel.Fetches();
    FetchFileParts(fetches, 4, 100000, nullptr, fallback, [] {});
    rel.ExpectStaged(fetches);
    EXPECT_EQ(fallbacks, 6);
}

TEST(PartFetch, AFailingPartEndsTheFetchWithItsError) {
    TRelease rel;
    const TPartSender send = [&](const std::string& name, int64_t offset) {
        if (name == "\\big.bpl" && offset == 200000)
            throw ENError("Нет соединения с сервером приложений.", E_ABORT_CODE);
        return rel.Part(name, offset);
    };
    std::vector<TFileFetch> fetches = rel.Fetches();
    try {
        FetchFileParts(fetches, 4, 100000, send, NoFallback, [] {});
        FAIL() << "the fetch went through";
    } catch (const ENError& e) {
        EXPECT_EQ(e.Code(), E_ABORT_CODE);
    }
    // A part whose size contradicts its answer fails the same way.
    const TPartSender lying = [&](const std::string& name, int64_t offset) {
        std::string answer = rel.Part(name, offset);
        if (name == "\\small.dll")
            answer.replace(answer.find("part_size=\"50000\""), 17, "part_size=\"49999\"");
        return answer;
    };
    fetches = rel.Fetches();
    EXPECT_THROW(FetchFileParts(fetches, 4, 100000, lying, NoFallback, [] {}), EAssertionFailed);
}

// A part answer is read without a tree of its Base64 text only when it is
// exactly what the parser would make of it; anything that merely looks
// like one goes through the parser.
TEST(PartFetch, OnlyTruePlainPartAnswersAreReadWithoutTheParser) {
    TRelease rel;
    const std::string real = rel.Part("\\small.dll", 0);
    const std::optional<TPartAnswer> fast = ReadPlainPartAnswer(real);
    ASSERT_TRUE(fast);
    const TPartAnswer parsed = ReadPartAnswer(XMLLoadRoot(real), "\\small.dll");
    EXPECT_EQ(fast->Bytes, rel.Files["small.dll"]);
    EXPECT_EQ(fast->PartSize, parsed.PartSize);
    EXPECT_EQ(fast->Finished, parsed.Finished);
    EXPECT_EQ(fast->Time, parsed.Time);
    // "QUJD" is "ABC".
    const std::string head = R"(<?xml version="1.0"?><R part_size="3" finished="1")";
    const std::string lookalikes[] = {
        head + R"(><!-- <FILE>QUJD</FILE> --><FILE/></R>)",
        head + R"( note="<FILE>QUJD</FILE>"><FILE/></R>)",
        head + R"(><FILE>QUJ&#x44;</FILE></R>)",
        head + R"(><FILE><![CDATA[QUJD]]></FILE></R>)",
        head + R"(><FILE>QUJD</FILE><FILE>QUJD</FILE></R>)",
        head + R"(><FILE>QUJD</FILE><WARNINGS/></R>)",
        R"(<TASK>)" + head + R"(><FILE>QUJD</FILE></R></TASK>)",
        head + R"(><FILE>QUJD</FILE>)",
    };
    for (const std::string& answer : lookalikes)
        EXPECT_FALSE(ReadPlainPartAnswer(answer)) << answer;
    EXPECT_EQ(ReadPartAnswer(XMLLoadRoot(lookalikes[2]), "x").Bytes, "ABC");
    EXPECT_EQ(ReadPartAnswer(XMLLoadRoot(lookalikes[0]), "x").Bytes, "");
}

// A part that cannot be written ends the fetch with the system's reason,
// which the log then shows.
TEST(PartFetch, AFailedWriteCarriesTheSystemsReason) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing on this machine";
    TRelease rel;
    std::vector<TFileFetch> fetches = rel.Fetches();
    fetches.front().Staged = "/dev/full";
    try {
        FetchFileParts(
            fetches, 4, 100000,
            [&](const std::string& name, int64_t offset) { return rel.Part(name, offset); },
            NoFallback, [] {});
        FAIL() << "the fetch went through";
    } catch (const EOSError& e) {
        EXPECT_NE(e.Message.find("\"/dev/full\": " + std::string(std::strerror(ENOSPC))),
                  std::string::npos)
            << e.Message;
    }
}

namespace {

// What a fetch asked for: every offset per file in the order asked, and the
// most requests of one file under way at once.
struct TAskLog {
    std::mutex Lock;
    std::map<std::string, std::vector<int64_t>> Offsets;
    std::map<std::string, int> Now, Most;

    TPartSender Around(TRelease& rel) {
        return [this, &rel](const std::string& name, int64_t offset) {
            {
                std::lock_guard guard(Lock);
                Offsets[name].push_back(offset);
                Most[name] = std::max(Most[name], ++Now[name]);
            }
            // Long enough for the next requests to be sent meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            std::string answer = rel.Part(name, offset);
            std::lock_guard guard(Lock);
            --Now[name];
            return answer;
        };
    }
};

void StrictOffsets(TServerOptions& o) {
    o.StrictOffsets = true;
}

} // namespace

// Against a server that answers an offset past a file's end with an error,
// the fetch asks for nothing there: side by side up to an announced size,
// one part after another without one; files ending on a part boundary
// closed either by a finished full part or by one more empty part.
TEST(PartFetch, NothingIsAskedPastWhatTheServerSaidExists) {
    for (const bool emptyLastPart : {false, true})
        for (const bool announce : {true, false}) {
            SCOPED_TRACE(std::string(emptyLastPart ? "empty last part" : "finished full part") +
                         (announce ? ", sizes announced" : ", no sizes"));
            TRelease rel(size_t(1) << 20,
                         [&](TServerOptions& o) {
                             o.StrictOffsets = true;
                             o.EmptyLastPart = emptyLastPart;
                         },
                         {{"edge.bpl", Bytes(200000, 3)}});
            TAskLog log;
            std::vector<TFileFetch> fetches = rel.Fetches(announce);
            FetchFileParts(fetches, 4, 100000, log.Around(rel), NoFallback, [] {});
            rel.ExpectStaged(fetches);
            for (const auto& [name, offsets] : log.Offsets) {
                const int64_t size = int64_t(rel.Files.at(name.substr(1)).size());
                std::vector<int64_t> want;
                for (int64_t at = 0; at < size || at == 0; at += 100000)
                    want.push_back(at);
                if (emptyLastPart && size > 0 && size % 100000 == 0)
                    want.push_back(size);
                std::vector<int64_t> got = offsets;
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, want) << name;
                if (!announce) {
                    EXPECT_EQ(offsets, want) << name << ": one after another";
                    EXPECT_EQ(log.Most[name], 1) << name;
                }
            }
            if (announce) {
                EXPECT_GT(log.Most["\\big.bpl"], 1) << "parts of an announced size go side by side";
            }
        }
}

// A file that ends before or runs on past its announced size, or whose
// parts never say finished, ends the fetch with its own message: not with
// the server's answer to a part asked for past the real end, and not after
// endless requests.
TEST(PartFetch, AFileThatBeliesItsAnnouncedSizeEndsTheFetchClearly) {
    TRelease rel(size_t(1) << 20, StrictOffsets);
    const auto big = [&](int64_t announced) {
        std::vector<TFileFetch> fetches = rel.Fetches(true);
        for (TFileFetch& f : fetches)
            if (f.Name == "\\big.bpl")
                f.Announced = announced;
        return fetches;
    };
    // The ordinary road raises an error answer.
    const TPartFallback fallback = [&](const std::string& name, int64_t offset) {
        const std::string answer = rel.Part(name, offset);
        if (!answer.starts_with("<"))
            throw ENError::CreateFromServerResult(answer);
        return XMLLoadRoot(answer);
    };
    const auto messageOf = [&](std::vector<TFileFetch> fetches, const TPartSender& send) {
        try {
            FetchFileParts(fetches, 4, 100000, send, fallback, [] {});
        } catch (const ENError& e) {
            return e.Msg();
        }
        return std::string("no error");
    };
    // The last real part, finished, comes back only after the server has
    // refused the part asked for past it.
    std::mutex lock;
    std::condition_variable cv;
    bool refused = false;
    int asked = 0;
    const TPartSender holdLast = [&](const std::string& name, int64_t offset) {
        std::string answer = rel.Part(name, offset);
        std::unique_lock guard(lock);
        ++asked;
        if (name == "\\big.bpl" && offset == 400000)
            refused = true;
        if (name == "\\big.bpl" && offset == 300000)
            cv.wait_for(guard, std::chrono::seconds(20), [&] { return refused; });
        cv.notify_all();
        return answer;
    };
    std::string msg = messageOf(big(500000), holdLast);
    EXPECT_TRUE(refused);
    EXPECT_NE(msg.find("на 350000 байтах, а объявил его размер 500000"), std::string::npos) << msg;

    msg = messageOf(big(300000), holdLast);
    EXPECT_NE(msg.find("длиннее объявленного размера 300000"), std::string::npos) << msg;

    // Parts that never say finished: all the data, then an empty part.
    asked = 0;
    const TPartSender neverFinished = [&](const std::string& name, int64_t offset) {
        std::string answer = rel.Part(name, offset);
        const size_t at = answer.find("finished=\"1\"");
        if (at != std::string::npos)
            answer[at + 10] = '0';
        std::lock_guard guard(lock);
        ++asked;
        return answer;
    };
    msg = messageOf(big(350000), neverFinished);
    EXPECT_NE(msg.find("пустую часть файла"), std::string::npos) << msg;
    EXPECT_LE(asked, 10);
}

// More requests go at once while that brings more bytes per second: a
// server far away (each answer takes as long however many are under way)
// gets the most allowed; one that answers one request at a time does not.
TEST(PartFetch, RequestsUnderWayGrowOnlyWhileThatPays) {
    for (const bool distant : {true, false}) {
        SCOPED_TRACE(distant ? "distant" : "one at a time");
        TRelease rel(size_t(1) << 20, {}, {{"large.bpl", Bytes(3000000, 3)}});
        std::mutex lock, serial;
        size_t underWay = 0, most = 0;
        const TPartSender send = [&](const std::string& name, int64_t offset) {
            {
                std::lock_guard guard(lock);
                most = std::max(most, ++underWay);
            }
            std::string answer;
            if (distant) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                answer = rel.Answer(PartTaskText(name, offset, 20000, false));
            } else {
                std::lock_guard one(serial);
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                answer = rel.Answer(PartTaskText(name, offset, 20000, false));
            }
            std::lock_guard guard(lock);
            --underWay;
            return answer;
        };
        std::vector<TFileFetch> fetches = rel.Fetches(true);
        FetchFileParts(fetches, {2, 8}, 20000, send, NoFallback, [] {});
        rel.ExpectStaged(fetches);
        if (distant)
            EXPECT_EQ(most, 8u);
        else
            EXPECT_LT(most, 8u);
    }
}
