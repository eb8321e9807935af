#include "updater/PartFetch.h"

#include "lib/Base64.h"
#include "lib/BoolText.h"
#include "lib/Checksums.h"
#include "lib/Log.h"
#include "lib/StringUtils.h"
#include "lib/XMLDom.h"
#include "lib/XMLLookup.h"
#include "nserver/BackgroundJob.h"
#include "nserver/ServerException.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/OpenFile.h"
#include "updater/DiskReserve.h"
#include "updater/UpdateFromServer.h"
#include "updater/UpdateTransaction.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace cu {
namespace {

std::string AttrText(const TXMLNode& node, const char* name) {
    std::string value;
    XMLGetAttrText(node, name, value);
    return value;
}

// An answer the direct road takes: a result document whose root holds
// nothing but the part. Errors, job notices, batch wrappers and results
// with warnings or hints go the ordinary way, which knows how to show and
// raise them.
bool IsPlainPartAnswer(const TXMLNode& root) {
    if (!root || root.NodeName() == "TASK")
        return false;
    bool file = false;
    for (const TXMLNode& child : root.ChildNodes()) {
        if (!child.IsElement())
            continue;
        if (child.NodeName() != "FILE")
            return false;
        file = true;
    }
    return file;
}

// What a fetch knows about one file while its parts come in.
struct TFileState {
    std::optional<TOpenFile> Out;
    int64_t Next = 0;           // with a size announced: the first offset not asked for
    std::optional<int64_t> End; // where the first finished part ends
    std::string Time;           // of that part
    std::set<int64_t> Asked;    // offsets asked for, not yet booked
    // Parts in place: offset -> (length, CRC-32 of the part).
    std::map<int64_t, std::pair<int64_t, uint32_t>> Parts;
    // The lowest failed offset, held while a part before it, still under
    // way, may yet end the file there.
    std::optional<std::pair<int64_t, std::exception_ptr>> Failed;
    bool Dropped = false; // an answer past the end was dropped (logged once)
    bool Done = false;
};

struct TRequest {
    size_t File;
    int64_t Offset;
};

// One answered part, already written.
struct TWritten {
    int64_t Length = 0;
    uint32_t Crc = 0;
    bool Finished = false;
    std::string Time;
};

struct TResult {
    TRequest Request;
    std::optional<TWritten> Part; // none: take the ordinary road
    std::exception_ptr Error;
};

TWritten WritePart(TOpenFile& out, int64_t offset, const TPartAnswer& part) {
    TWritten w;
    w.Length = static_cast<int64_t>(part.Bytes.size());
    w.Crc = UpdateCRC32(0, part.Bytes);
    if (w.Length > 0) {
        NoteFileOperation();
        out.WriteAt(part.Bytes.data(), part.Bytes.size(), offset);
    }
    w.Finished = StrToBool(part.Finished);
    w.Time = part.Time;
    return w;
}

// The first offset from `from` on that no part covers.
int64_t FirstGap(const TFileState& s, int64_t from) {
    int64_t at = from;
    for (const auto& [offset, part] : s.Parts) {
        if (offset > at)
            break;
        at = std::max(at, offset + part.first);
    }
    return at;
}

// The CRC-32 of the whole file when the parts tile it from 0 exactly.
std::optional<uint32_t> CombinedCrc(const TFileState& s, int64_t end) {
    uLong crc = crc32(0L, Z_NULL, 0);
    int64_t at = 0;
    for (const auto& [offset, part] : s.Parts) {
        if (offset >= end)
            break;
        if (offset != at)
            return std::nullopt;
        crc = crc32_combine(crc, part.second, part.first);
        at += part.first;
    }
    return at == end ? std::optional<uint32_t>(uint32_t(crc)) : std::nullopt;
}

// Refuses the next part when it, with the `underWay` parts asked for and
// not yet booked, could eat into the reserve: a server that never finishes
// a file must not fill the program's disk. A part takes whole blocks on
// disk, and may start a file's last one: each counts a block group more
// than its bytes.
void CheckPartReserve(const TFileFetch& f, size_t underWay, int partSize) {
    constexpr int64_t blockSlack = 64 * 1024;
    CheckDiskReserve(ExtractFileDir(f.Staged), f.Name,
                     int64_t(underWay + 1) * (partSize + blockSlack));
}

// Grows the requests under way while that pays: a round is twice as many
// answers as there are requests; after a growth one round lets the new
// requests get under way, the next is measured. The requests grow by half
// while a round brings a tenth more parts per second than the one before
// the growth, and never again in this fetch once it did not.
class TWindowGrowth {
public:
    TWindowGrowth(size_t start, size_t most) : FMost(most), FDone(start >= most) {}

    // Parts are counted, not bytes: the short last part of a file says
    // nothing of the link.
    void Answered(size_t& threads) {
        if (FDone)
            return;
        if (FAnswers++ == 0)
            FStart = std::chrono::steady_clock::now();
        if (FAnswers <= 2 * threads)
            return;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        const double rate = double(FAnswers - 1) / std::max(seconds, 1e-6);
        FAnswers = 0;
        if (std::exchange(FSettling, false))
            return;
        if (FRate > 0 && rate < FRate * 1.1) {
            Stop(threads);
            return;
        }
        FRate = rate;
        threads = std::min(FMost, threads + std::max<size_t>(1, threads / 2));
        FSettling = true;
        if (threads >= FMost)
            Stop(threads);
    }

private:
    void Stop(size_t threads) {
        FDone = true;
        WriteLog("Parts under way: " + std::to_string(threads));
    }

    size_t FMost;
    bool FDone;
    bool FSettling = false;
    size_t FAnswers = 0;
    double FRate = 0;
    std::chrono::steady_clock::time_point FStart;
};

} // namespace

std::optional<TPartAnswer> ReadPlainPartAnswer(std::string_view answer) {
    constexpr std::string_view open = "<FILE>", close = "</FILE>";
    const size_t at = answer.find(open);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t from = at + open.size();
    const size_t to = answer.find('<', from);
    if (to == std::string_view::npos || answer.substr(to, close.size()) != close)
        return std::nullopt;
    std::string frame;
    frame.reserve(answer.size() - (to - from) + 1);
    frame.append(answer.substr(0, at)).append("<FILE/>").append(answer.substr(to + close.size()));
    TXMLNode root;
    try {
        root = XMLLoadRoot(frame);
    } catch (const std::exception&) {
        return std::nullopt; // the whole answer's parse says what is wrong
    }
    if (!IsPlainPartAnswer(root))
        return std::nullopt;
    // The cut must have been the root's one "FILE" element, not text of a
    // comment or an attribute that looks like one.
    TXMLNode file;
    for (const TXMLNode& child : root.ChildNodes())
        if (child.IsElement()) {
            if (file)
                return std::nullopt;
            file = child;
        }
    if (file.Native().offset_debug() != std::ptrdiff_t(at + 1) || file.Native().first_child())
        return std::nullopt;
    std::string bytes;
    try {
        bytes = Base64Decode(answer.substr(from, to - from));
    } catch (const std::exception&) {
        return std::nullopt; // entities or stray bytes: the parser decides
    }
    return PartFields(root, std::move(bytes));
}

std::string PartTaskText(const std::string& name, int64_t offset, int partSize, bool zip) {
    TXMLNode root = XMLNewRoot("CLIENTUPDATE");
    root.SetAttribute("action", Variant(std::string("get_file")));
    root.SetAttribute("file_name", Variant(name));
    root.SetAttribute("max_size", Variant(std::to_string(partSize)));
    root.SetAttribute("offset", Variant(std::to_string(offset)));
    // The attributes a waited job adds before it sends the task.
    root.SetAttribute("TRUST_CODE", Variant(TNServerJob::TrustCode(root)));
    root.SetAttribute("zip_result", Variant(std::string(zip ? "1" : "0")));
    return root.Xml();
}

TPartAnswer ReadPartAnswer(const TXMLNode& root, const std::string& name) {
    TXMLNode file;
    for (const TXMLNode& child : root ? root.ChildNodes() : std::vector<TXMLNode>{})
        if (child.IsElement() && child.NodeName() == "FILE") {
            file = child;
            break;
        }
    if (!file && root) {
        std::vector<TXMLNode> stack{root};
        while (!stack.empty() && !file) {
            const TXMLNode node = stack.back();
            stack.pop_back();
            const std::vector<TXMLNode> children = node.ChildNodes();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (it->IsElement()) {
                    if (it->NodeName() == "FILE")
                        file = *it;
                    stack.push_back(*it);
                }
        }
    }
    if (!file)
        RaiseLogged("Сервер не передал содержимое файла \"" + name +
                    "\": в ответе нет элемента FILE.");
    const std::optional<std::string_view> text = file.OnlyText();
    return PartFields(root, Base64Decode(text ? *text : file.Text()));
}

TPartAnswer PartFields(const TXMLNode& root, std::string bytes) {
    TPartAnswer part;
    part.Bytes = std::move(bytes);
    part.PartSize = AttrText(root, "part_size");
    part.Finished = AttrText(root, "finished");
    part.Time = AttrText(root, "time");
    if (!part.Bytes.empty() && StrToInt(part.PartSize) != static_cast<int64_t>(part.Bytes.size())) {
        char text[128];
        std::snprintf(text, sizeof text, "%s (%s, line %d)", "Assertion failure",
                      "ClientUpdateUtils", 595);
        throw EAssertionFailed(text);
    }
    return part;
}

namespace {

[[noreturn]] void RaiseShorter(const TFileFetch& f, int64_t end) {
    RaiseLogged("Сервер завершил файл \"" + f.Name + "\" на " + std::to_string(end) +
                " байтах, а объявил его размер " + std::to_string(*f.Announced) + " байт.");
}

[[noreturn]] void RaiseLonger(const TFileFetch& f, int64_t end) {
    RaiseLogged("Сервер передал файл \"" + f.Name + "\" длиннее объявленного размера " +
                std::to_string(*f.Announced) + " байт (не меньше " + std::to_string(end) +
                " байт).");
}

} // namespace

void FetchFileParts(std::vector<TFileFetch>& files, TInFlight inFlight, int partSize,
                    const TPartSender& send, const TPartFallback& fallback,
                    const std::function<void()>& pump, const std::function<void(size_t)>& staged) {
    size_t threads = send ? std::max<size_t>(1, inFlight.Start) : 1;
    TWindowGrowth growth(threads, send ? inFlight.Most : 1);
    std::vector<TFileState> state(files.size());
    size_t nextFile = 0; // the next file whose first part has not been asked for
    size_t done = 0;
    size_t busy = 0; // requests asked for and not yet booked, of every file
    std::mutex lock;
    // Apart, so that an answer wakes only the booking thread and a request
    // only one sender.
    std::condition_variable work, answered;
    std::deque<TRequest> queue;   // asked for, not yet taken by a sender
    std::deque<TResult> results;  // answered, not yet booked
    std::vector<size_t> finished; // done, not yet reported to `staged`
    bool stop = false;

    auto ask = [&](size_t file, int64_t offset) {
        CheckPartReserve(files[file], busy, partSize);
        queue.push_back({file, offset});
        state[file].Asked.insert(offset);
        ++busy;
    };
    // Keeps `threads` requests under way: more parts of a file whose size
    // is announced, up to that size, else the first part of the next file.
    auto topUp = [&] {
        while (busy < threads) {
            bool asked = false;
            for (size_t i = 0; i < nextFile && !asked; ++i) {
                TFileState& s = state[i];
                const TFileFetch& f = files[i];
                if (!s.Done && !s.Failed && !s.End && f.Announced && s.Next < *f.Announced) {
                    ask(i, s.Next);
                    s.Next += partSize;
                    asked = true;
                }
            }
            if (!asked && nextFile < files.size()) {
                TFileState& s = state[nextFile];
                const TFileFetch& f = files[nextFile];
                // What is in place already runs past the file's end.
                if (f.Announced && f.From > *f.Announced)
                    RaiseShorter(f, *f.Announced);
                s.Out.emplace(TOpenFile::ForWriting(f.Staged, f.From == 0));
                s.Next = f.From + partSize;
                ask(nextFile++, f.From);
                asked = true;
            }
            if (!asked)
                return;
        }
    };

    size_t idle = 0; // senders waiting for a request
    auto sender = [&] {
        std::unique_lock guard(lock);
        for (;;) {
            work.wait(guard, [&] { return stop || !queue.empty(); });
            if (stop)
                return;
            --idle;
            const TRequest r = queue.front();
            queue.pop_front();
            TOpenFile& out = *state[r.File].Out;
            const std::string& name = files[r.File].Name;
            guard.unlock();
            TResult result{r, std::nullopt, nullptr};
            try {
                const std::string answer = send(name, r.Offset);
                if (answer.starts_with("<")) {
                    if (const auto part = ReadPlainPartAnswer(answer)) {
                        result.Part = WritePart(out, r.Offset, *part);
                    } else {
                        const TXMLNode root = XMLLoadRoot(answer);
                        if (IsPlainPartAnswer(root))
                            result.Part = WritePart(out, r.Offset, ReadPartAnswer(root, name));
                    }
                }
            } catch (...) {
                result.Error = std::current_exception();
            }
            guard.lock();
            results.push_back(std::move(result));
            ++idle;
            answered.notify_one();
        }
    };

    // An answer for an offset at or past a finished part: the server may
    // refuse or answer such a request as it likes, and neither matters.
    auto pastEnd = [&](const TRequest& r) {
        TFileState& s = state[r.File];
        if (!s.End || r.Offset < *s.End)
            return false;
        if (!s.Dropped)
            WriteLog("Dropped the answer for " + files[r.File].Name + " at offset " +
                     std::to_string(r.Offset) + ", at or past its end at " +
                     std::to_string(*s.End));
        s.Dropped = true;
        return true;
    };

    auto fail = [&](const TRequest& r, std::exception_ptr error) {
        // A declined reconnect ends the update whatever was asked for.
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
            throw;
        } catch (...) {
        }
        TFileState& s = state[r.File];
        if (!pastEnd(r) && (!s.Failed || r.Offset < s.Failed->first))
            s.Failed.emplace(r.Offset, error);
    };

    auto book = [&](const TRequest& r, const TWritten& part) {
        if (pastEnd(r))
            return;
        const TFileFetch& f = files[r.File];
        // Asked again for the same offset, such a server would answer the
        // same for ever.
        if (part.Length == 0 && !part.Finished)
            RaiseLogged("Сервер передал пустую часть файла \"" + f.Name + "\" (смещение " +
                        std::to_string(r.Offset) + "), не завершив файл.");
        const int64_t end = r.Offset + part.Length;
        if (f.Announced && end > *f.Announced)
            RaiseLonger(f, end);
        if (f.Announced && part.Finished && end < *f.Announced)
            RaiseShorter(f, end);
        TFileState& s = state[r.File];
        s.Parts[r.Offset] = {part.Length, part.Crc};
        if (part.Finished && (!s.End || end < *s.End)) {
            s.End = end;
            s.Time = part.Time;
        }
    };

    // After each answer of a file: raises its failure once no part before
    // it can end the file, and asks for what is missing once nothing of it
    // is under way. A short part that is not the last leaves a gap; without
    // an announced size, the next part is asked for only here, so parts of
    // the file never run past its end.
    auto settle = [&](size_t i) {
        TFileState& s = state[i];
        TFileFetch& f = files[i];
        if (s.Failed) {
            if (s.End && s.Failed->first >= *s.End) {
                pastEnd({i, s.Failed->first});
                s.Failed.reset();
            } else if (s.Asked.empty() || *s.Asked.begin() > s.Failed->first) {
                std::rethrow_exception(s.Failed->second);
            } else {
                return;
            }
        }
        if (!s.Asked.empty())
            return;
        const int64_t gap = FirstGap(s, f.From);
        if (s.End && gap >= *s.End) {
            f.Size = *s.End;
            f.Time = s.Time;
            if (f.From == 0)
                if (const auto crc = CombinedCrc(s, f.Size)) {
                    f.Summed = true;
                    f.Crc = *crc;
                }
            s.Out->Resize(f.Size);
            s.Out->Close();
            s.Out.reset();
            s.Parts.clear();
            s.Done = true;
            ++done;
            finished.push_back(i);
            return;
        }
        ask(i, gap);
        s.Next = std::max(s.Next, gap + partSize);
    };

    std::vector<std::jthread> senders;
    // A sender more only when requests wait for one: a file of one part
    // costs one thread, not `threads`. Called with the lock held.
    auto staff = [&] {
        while (send && senders.size() < threads && queue.size() > idle) {
            senders.emplace_back(sender);
            ++idle; // counted until it takes a request
        }
    };
    struct Stop {
        std::mutex& Lock;
        std::condition_variable& Wake;
        bool& Flag;
        std::vector<std::jthread>& Threads;
        ~Stop() {
            {
                std::lock_guard guard(Lock);
                Flag = true;
            }
            Wake.notify_all();
            Threads.clear(); // joins: nothing runs on after the fetch returns
        }
    } stopAll{lock, work, stop, senders};
    std::unique_lock guard(lock);
    const auto wakeSenders = [&] {
        for (size_t i = 0; i < queue.size(); ++i)
            work.notify_one();
    };
    topUp();
    staff();
    wakeSenders();
    while (done < files.size()) {
        if (!send && results.empty() && !queue.empty()) {
            results.push_back({queue.front(), std::nullopt, nullptr});
            queue.pop_front();
        }
        if (results.empty()) {
            // The progress window stays responsive while parts are under way.
            guard.unlock();
            pump();
            guard.lock();
            answered.wait_for(guard, std::chrono::milliseconds(20),
                              [&] { return !results.empty(); });
            continue;
        }
        TResult result = std::move(results.front());
        results.pop_front();
        const TRequest r = result.Request;
        state[r.File].Asked.erase(r.Offset);
        --busy;
        if (!result.Error && !result.Part && !pastEnd(r)) {
            guard.unlock();
            try {
                const TXMLNode root = fallback(files[r.File].Name, r.Offset);
                result.Part = WritePart(*state[r.File].Out, r.Offset,
                                        ReadPartAnswer(root, files[r.File].Name));
            } catch (...) {
                result.Error = std::current_exception();
            }
            guard.lock();
        }
        if (result.Error) {
            fail(r, result.Error);
        } else if (result.Part) {
            book(r, *result.Part);
            growth.Answered(threads);
        }
        settle(r.File);
        topUp();
        staff();
        wakeSenders();
        if (!finished.empty()) {
            // Outside the lock: the caller's work on a staged file (a window
            // to update, a sum to check) must not hold up the senders.
            const std::vector<size_t> now = std::exchange(finished, {});
            guard.unlock();
            if (staged)
                for (const size_t i : now)
                    staged(i);
            guard.lock();
        }
    }
}

} // namespace cu
