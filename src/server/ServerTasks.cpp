/*
 * Turns an XML request into the text of its answer. ParseTask builds a TTaskDoc and RunTask passes
 * it to Dispatch, which picks a handler by root name and action. The single-task handlers fill a
 * TResult and serialise it, while refusals travel as ETaskError and become answer text in RunTask
 * or Batch. Users, sessions, jobs, release files, patches and kept answers live in the
 * TServerContext that the handlers share. An update starts with compare_files, which tells the
 * client what to copy or delete, and goes on with get_file calls that read each file part by part.
 */
#include "server/ServerTasks.h"

#include "lib/Base64.h"
#include "lib/DateTime.h"
#include "lib/PayloadCompression.h"
#include "platform/TextCase.h"
#include "server/ServerAnswers.h"

#include <charconv>
#include <set>

namespace cu {
namespace {

const char* const DemoProvider = "ReleaseFiles";

// Deeper documents are refused before anything walks them; no honest task
// comes near it.
constexpr size_t MaxTaskDepth = 256;
// "max_size" is a 32-bit count for clients; larger values are nonsense.
constexpr uint64_t MaxSaneMaxSize = 0x7FFFFFFF;

// Depth of the element tree, walked without recursion.
size_t TreeDepth(const pugi::xml_node& root) {
    // Counts levels below the root, so a lone root gives 0 and a/b/c gives 2. Text nodes count as
    // a level too, since first_child returns them like elements.
    size_t depth = 0, deepest = 0;
    pugi::xml_node n = root;
    while (n) {
        if (n.first_child()) {
            n = n.first_child();
            deepest = std::max(deepest, ++depth);
            continue;
        }
        // Climbs from a finished branch to the nearest ancestor that still has a sibling. Each
        // step up undoes one ++depth of the way down, so depth cannot drop below 0.
        while (n && !n.next_sibling() && n != root) {
            n = n.parent();
            --depth;
        }
        // Stopping at the root before next_sibling keeps the walk inside this subtree, even when
        // the root has siblings of its own.
        if (!n || n == root)
            break;
        n = n.next_sibling();
    }
    return deepest;
}

[[noreturn]] void AnswerTooLarge(size_t cap) {
    throw ETaskError(secBadRequest, "Ответ на задачу превышает предел в " + std::to_string(cap) +
                                        " байт; запросите меньше за один раз.");
}

// Takes over the parsed document and reads the fields that Dispatch chooses by. Root is only a
// handle into Doc, so the two must stay together. The root name is matched in upper case, but the
// action keeps its case and must be written exactly.
TTaskDoc TaskOf(std::shared_ptr<pugi::xml_document> doc) {
    TTaskDoc task;
    task.Doc = std::move(doc);
    task.Root = task.Doc->document_element();
    task.Service = UpperCaseText(task.Root.name());
    task.Action = task.Root.attribute("action").value();
    task.ZipAllowed = std::string_view(task.Root.attribute("zip_result").value()) == "1";
    task.Zip = task.ZipAllowed && !(task.Service == "CLIENTUPDATE" && task.Action == "get_file");
    return task;
}

// Being noreturn, it can end a handler that returns a string without a return statement after it.
[[noreturn]] void UnknownAction(const TTaskDoc& task) {
    throw ETaskError(secNotSupported,
                     "Неизвестное действие \"" + task.Action + "\" задачи " + task.Service + ".");
}

// Reads an unsigned decimal attribute. A missing one yields `def`, or an error when there is no
// default. A present one must be a number from end to end: "", "-1", "12x" and values beyond 64
// bits are all refused rather than replaced by the default.
uint64_t NumberAttr(const pugi::xml_node& root, const char* name, std::optional<uint64_t> def) {
    const auto attr = root.attribute(name);
    if (!attr) {
        if (def)
            return *def;
        throw ETaskError(secBadRequest, std::string("Не задан атрибут ") + name + ".");
    }
    const std::string_view text = attr.value();
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw ETaskError(secBadRequest, std::string("Неверное значение атрибута ") + name + ": \"" +
                                            std::string(text) + "\".");
    return value;
}

// A result document with the root named after the task.
struct TResult {
    // Root points into Doc, so the text has to be produced while the TResult is still in scope.
    pugi::xml_document Doc;
    pugi::xml_node Root;
    explicit TResult(const TTaskDoc& task) { Root = Doc.append_child(task.Service.c_str()); }
};

// Appends the configured notices to an answer, as WARNING elements inside WARNINGS and HINT
// elements inside HINTS. An empty list leaves no element behind.
void AddMessages(const TServerContext& ctx, pugi::xml_node root) {
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"WARNINGS", &ctx.Options.Warnings}, {"HINTS", &ctx.Options.Hints}};
    for (const auto& [element, texts] : lists) {
        if (texts->empty())
            continue;
        auto node = root.append_child(element);
        // The name is compared through std::string because == on two char pointers would compare
        // addresses, not text.
        for (const auto& t : *texts)
            node.append_child(element == std::string("WARNINGS") ? "WARNING" : "HINT")
                .text()
                .set(t.c_str());
    }
}

// Checks the credentials first, so a request to change the password is refused as unsupported only
// to a caller who has already proved the old one.
std::string Login(TServerContext& ctx, const TTaskDoc& task) {
    const std::string login = task.Root.attribute("LOGIN").value();
    if (!ctx.Users.Check(login, task.Root.attribute("PASSWORD").value()))
        throw ETaskError(secLoginFailed, "Неверное имя пользователя или пароль.");
    if (*task.Root.attribute("NEW_PASSWORD").value())
        throw ETaskError(secNotSupported, "Смена пароля не поддерживается этим сервером.");
    // Runs while the session table holds its non-recursive lock, so it must not call back into
    // ctx.Sessions or it would deadlock.
    const auto dropJobs = [&](int64_t id) { ctx.Jobs.DropSession(id); };
    // Idle sessions go first, so that Open has to close a session still in use only when the table
    // is full even without them.
    ctx.Sessions.ExpireIdle(dropJobs);
    TResult r(task);
    r.Root.append_attribute("SESSION_ID") =
        static_cast<long long>(ctx.Sessions.Open(login, dropJobs));
    r.Root.append_attribute("USER_NAME") = login.c_str();
    return XmlText(r.Root);
}

// Answers the session actions. All of them but logout belong to the login steps of IsLoginTask and
// so can arrive without a session.
std::string SessionTask(TServerContext& ctx, const TTaskDoc& task, const TCaller& caller) {
    if (task.Action == "check_sessions_count") {
        const std::string login = task.Root.attribute("LOGIN").value();
        // Anonymous sessions are many by design and never conflict.
        const bool exists =
            !login.empty() && !SameText(login, "nobody") && ctx.Sessions.HasUser(login);
        TResult r(task);
        r.Root.append_attribute("session_already_exists") = exists ? "1" : "0";
        r.Root.append_attribute("can_overwrite_session") = "1";
        return XmlText(r.Root);
    }
    if (task.Action == "login")
        return Login(ctx, task);
    if (task.Action == "crtlogin")
        throw ETaskError(secNotSupported, "Вход по сертификату не поддерживается этим сервером.");
    if (task.Action == "logout") {
        // SESSION_ID is optional, but when given it must be the decimal text of the caller's own
        // session, so a request cannot log out another one. The comparison is on text: "007" does
        // not match session 7.
        const auto id = task.Root.attribute("SESSION_ID");
        if (id && std::string(id.value()) != std::to_string(caller.Session))
            throw ETaskError(secBadRequest, "SESSION_ID не совпадает с сессией запроса.");
        ctx.Sessions.Close(caller.Session);
        // Close takes no callback, unlike Open and ExpireIdle, so the jobs of the session have to
        // be dropped here. The result of Close is ignored, and a session that is already gone
        // still gets a normal answer.
        ctx.Jobs.DropSession(caller.Session);
        TResult r(task);
        return XmlText(r.Root);
    }
    UnknownAction(task);
}

// Sends the resource text and the configured client defaults. An option that is not set leaves its
// attribute out, which a client can tell apart from one set to an empty text.
std::string ResourceDescription(TServerContext& ctx, const TTaskDoc& task) {
    const TServerOptions& o = ctx.Options;
    TResult r(task);
    r.Root.append_attribute("client_resource_description") = ctx.ResourcesText.c_str();
    if (o.UpdateKind)
        r.Root.append_attribute("client_update_type_default") = *o.UpdateKind;
    if (o.ShareFolder)
        r.Root.append_attribute("client_share_folder") = o.ShareFolder->c_str();
    if (o.PathesList)
        r.Root.append_attribute("client_pathes_list") = o.PathesList->c_str();
    if (!ctx.UpdateServerIni.empty()) {
        r.Root.append_attribute("update_server_ini") = ctx.UpdateServerIni.c_str();
        // The same ini text goes out a second time as a small XML document of its own, stored as
        // character data. A reader has to parse that CDATA again to reach PARAMS/ini.
        pugi::xml_document params;
        params.append_child("PARAMS").append_child("ini").text().set(ctx.UpdateServerIni.c_str());
        r.Root.append_child("client_updater_params")
            .append_child(pugi::node_cdata)
            .set_value(XmlText(params.document_element()).c_str());
    }
    AddMessages(ctx, r.Root);
    return XmlText(r.Root);
}

// Compares the client's file list with the release and answers with the differences. The first
// loop gathers the masks of the requested components, the second indexes the client's files, and
// two passes then write the "copy" and "delete" entries. A file that is already up to date is not
// mentioned.
std::string CompareFiles(TServerContext& ctx, const TTaskDoc& task) {
    std::vector<std::string> masks;
    for (auto list : task.Root.children("RESOURCE"))
        for (auto comp : list.children("RESOURCE")) {
            const std::string name = comp.attribute("NAME").value();
            // One unknown component fails the whole comparison, since a partial mask list would
            // give an answer that looks complete.
            const auto it = ctx.ComponentMasks.find(name);
            if (it == ctx.ComponentMasks.end())
                throw ETaskError(secNotFound, "Неизвестный компонент: \"" + name + "\".");
            masks.insert(masks.end(), it->second.begin(), it->second.end());
        }
    struct TLocal {
        uint64_t Size;
        // Empty when the client sent no CRC. An empty value never equals the release's CRC, so
        // such a file is copied again, and whole, because a patch needs to know what it starts
        // from.
        std::optional<uint64_t> Crc;
    };
    std::map<std::string, TLocal, TextLess> local;
    for (auto list : task.Root.children("FILE"))
        for (auto f : list.children("FILE"))
            local[f.attribute("NAME").value()] = {
                f.attribute("SIZE").as_ullong(),
                f.attribute("CRC") ? std::optional(f.attribute("CRC").as_ullong()) : std::nullopt};
    // Clients that can apply patches say so; others never meet one.
    const bool patches =
        ctx.Delta && std::string_view(task.Root.attribute("delta").value()) == "zstd";
    TResult r(task);
    // Clients far away fill the link with fewer, larger parts; clients that
    // do not know the attribute ask for the protocol's size.
    if (!ctx.Options.NoFileSize && ctx.Options.MaxPart > 100000)
        r.Root.append_attribute("max_part_size") =
            static_cast<unsigned long long>(ctx.Options.MaxPart);
    std::set<std::string, TextLess> released;
    for (const TReleaseFile& file : ctx.Release.List(masks)) {
        // Recorded before the up-to-date check, because the delete pass must spare unchanged files
        // as well as copied ones.
        released.insert(file.Key);
        const uint32_t crc = ctx.Release.Crc(file);
        const auto it = local.find(file.Key);
        // Both size and CRC must match. With size 10 and CRC 5 on both sides the file is skipped;
        // if the release has CRC 6, it is listed.
        if (it != local.end() && it->second.Size == file.Size && it->second.Crc == crc)
            continue;
        auto node = r.Root.append_child("FILE");
        node.append_attribute("action") = "copy";
        // Names go out rooted at the client's folder, as the application
        // server writes them.
        node.append_attribute("NAME") = ("\\" + file.Key).c_str();
        node.append_attribute("CRC") = crc;
        // Lets the client ask for several parts of the file at once without
        // asking past its end; clients that do not know it ignore it.
        if (!ctx.Options.NoFileSize)
            node.append_attribute("file_size") = static_cast<unsigned long long>(file.Size);
        // A patch is looked up by both ends: the size and CRC the client has now, and those of the
        // release. When none is found the entry stays a plain copy, so the patch attributes are an
        // extra and not a replacement.
        if (patches && it != local.end() && it->second.Crc)
            if (const auto patch = ctx.Delta->Find(file.Key, it->second.Size,
                                                   uint32_t(*it->second.Crc), file.Size, crc)) {
                node.append_attribute("patch_name") = patch->Name.c_str();
                node.append_attribute("patch_size") = static_cast<unsigned long long>(patch->Size);
            }
    }
    for (const auto& [name, info] : local) {
        // Only the components' own files are ever removed, and only names
        // that stay inside the client's folder.
        std::string key;
        // A name that SafeKey refuses is passed over instead of failing the request, so one odd
        // local file does not block the update.
        try {
            key = SafeKey(name);
        } catch (const ETaskError&) {
            continue;
        }
        // A file is deleted only if the release lacks it and a requested component's mask covers
        // it. With no components requested none_of is true for every file, and nothing is deleted.
        if (released.count(key) || std::none_of(masks.begin(), masks.end(), [&](const auto& m) {
                return KeyMatchesMask(key, m);
            }))
            continue;
        auto node = r.Root.append_child("FILE");
        node.append_attribute("action") = "delete";
        node.append_attribute("NAME") = ("\\" + key).c_str();
    }
    AddMessages(ctx, r.Root);
    return XmlText(r.Root);
}

std::string_view TrimLeadingBackslash(std::string_view name) {
    return !name.empty() && name.front() == '\\' ? name.substr(1) : name;
}

// Whether raw bytes are worth compressing: a sample that deflate cannot
// shrink by a tenth means packed data (archives, images), whose Base64 text
// would cost far more CPU to compress than the wire saves.
bool Compresses(std::string_view bytes) {
    // For a full sample of 8192 bytes the limit is 7372, so the compressed form must take 7371
    // bytes or less. An empty part gives 0 < 0 and counts as not worth it.
    const std::string_view sample = bytes.substr(0, 8192);
    return GzipEncode(sample, {}, FastCompressionLevel).size() < sample.size() * 9 / 10;
}

// Builds the answer for one part. The DOM carries everything but the content, with an empty FILE
// element as a placeholder that is then cut out and replaced by the encoded bytes.
std::string PartAnswer(TServerContext& ctx, const TTaskDoc& task, std::string_view bytes,
                       const TFilePart& part) {
    TResult r(task);
    r.Root.append_attribute("part_size") = static_cast<unsigned long long>(bytes.size());
    r.Root.append_attribute("finished") = part.Finished ? "1" : "0";
    r.Root.append_attribute("time") = DateTimeToText(FileTimeToDateTime(part.Time)).c_str();
    r.Root.append_child("FILE");
    AddMessages(ctx, r.Root);
    // The Base64 text goes straight into the answer instead of through the
    // DOM: it needs no escaping and is by far the largest part.
    const std::string frame = XmlText(r.Root);
    // Relies on XmlText writing the empty element as exactly these 7 characters; the `at + 7`
    // below skips the same text. A change in how it formats empty elements must be matched here.
    const size_t at = frame.find("<FILE/>");
    std::string answer;
    // Base64 turns every 3 bytes, or a started group of 3, into 4 characters: 100000 bytes become
    // 33334 * 4 = 133336. The tags add 6 characters net, so 16 spare ones avoid a second
    // allocation.
    answer.reserve(frame.size() + (bytes.size() + 2) / 3 * 4 + 16);
    answer.append(frame, 0, at).append("<FILE>");
    Base64EncodeTo(bytes, answer);
    answer.append("</FILE>").append(frame, at + 7);
    return answer;
}

// Serves one part of a release file or patch. For a client that accepts compression it first looks
// for a kept answer; otherwise it reads the part, builds the answer and decides whether to
// compress and keep it.
std::string GetFile(TServerContext& ctx, const TTaskDoc& task) {
    const auto name = task.Root.attribute("file_name");
    if (!name || !*name.value())
        throw ETaskError(secBadRequest, "Не задан атрибут file_name.");
    const uint64_t offset = NumberAttr(task.Root, "offset", 0);
    const uint64_t asked = NumberAttr(task.Root, "max_size", 100000);
    if (asked < 1 || asked > MaxSaneMaxSize)
        throw ETaskError(secBadRequest, "Неверное значение атрибута max_size: \"" +
                                            std::to_string(asked) + "\" (допустимо от 1 до " +
                                            std::to_string(MaxSaneMaxSize) + ").");
    // A request above the server's limit is cut down, not refused: with MaxPart at 1000000, a
    // client asking for 5000000 gets parts of at most 1000000 and has to advance by the part_size
    // it receives.
    const size_t maxSize = static_cast<size_t>(std::min<uint64_t>(asked, ctx.Options.MaxPart));
    // Patches are fetched through the same action as files. The patch store is asked first, and
    // the release only when it does not know the name.
    const std::optional<TReleaseEntry> patch =
        ctx.Delta ? ctx.Delta->Locate(name.value()) : std::nullopt;
    const TReleaseEntry file = patch ? *patch : ctx.Release.Locate(name.value());
    const bool corrupt =
        !ctx.Options.CorruptFile.empty() &&
        SameText(TrimLeadingBackslash(ctx.Options.CorruptFile), TrimLeadingBackslash(name.value()));
    // One key per part of one version of a file: what was compressed for
    // one client serves every later one, and nothing else.
    std::string key;
    bool keptPlain = false;
    if (task.ZipAllowed) {
        // Size and time are in the key so that a replaced file stops matching its old answers. The
        // zero characters keep the numbers apart: offset 1 with size 23 and offset 12 with size 3
        // would otherwise give the same text.
        key = file.Path.string() + '\0' + std::to_string(file.Size) + '\0' +
              std::to_string(file.Time.time_since_epoch().count()) + '\0' + std::to_string(offset) +
              '\0' + std::to_string(maxSize) + (corrupt ? "\0c" : "");
        if (auto kept = ctx.Answers.Find(key)) {
            // An empty kept answer is a marker, not content: this part was tried before and did
            // not compress. It is then read and sent plain, without being counted or sampled
            // again.
            if (!kept->empty())
                return std::move(*kept);
            keptPlain = true; // found not to compress
        }
    }
    // An offset equal to the size passes, as it is where a client stands after reading the whole
    // file.
    if (ctx.Options.StrictOffsets && offset > file.Size)
        throw ETaskError(secBadRequest, "get_file: offset " + std::to_string(offset) +
                                            " beyond size " + std::to_string(file.Size));
    const TFilePart part = ctx.Release.ReadPart(file, offset, maxSize, ctx.Options.EmptyLastPart);
    std::string flipped;
    std::string_view bytes = part.Bytes;
    if (corrupt && !bytes.empty()) {
        // The change is made in a copy that outlives the view. Inverting the first byte, for
        // example 0x4D to 0xB2, leaves the length and part_size as they were, so only a check of
        // the content can notice it.
        flipped.assign(bytes);
        flipped[0] = static_cast<char>(flipped[0] ^ 0xFF);
        bytes = flipped;
    }
    std::string answer = PartAnswer(ctx, task, bytes, part);
    // Compressing Base64 text costs many times what sending it costs on a
    // local network, so a part is compressed only once it is known to be
    // wanted again, and then kept for the clients after.
    if (task.ZipAllowed && !keptPlain && answer.size() > CompressionThreshold &&
        ctx.Answers.NoteAsked(key) > ctx.Options.CompressAfter) {
        // The sample is taken from the raw bytes, but it is the whole XML answer that gets
        // compressed and kept, ready to be returned as it stands by the lookup above.
        if (Compresses(bytes)) {
            CompressPayload(answer, FastCompressionLevel);
            ctx.Answers.Store(key, answer);
        } else {
            ctx.Answers.Store(key, {}); // an empty answer: send it plain
        }
    }
    return answer;
}

// Items of a value list as text: ";" between items, "\\" escaping the next
// character.
std::vector<std::string> ListItems(std::string_view text) {
    // For example, a;b\;c gives "a" and "b;c". A ";" at the end adds an empty item, and a lone
    // backslash at the end is kept as a character. Empty text and the word emptyArray both give no
    // items.
    std::vector<std::string> items;
    if (text.empty() || text == "emptyArray")
        return items;
    items.emplace_back();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            items.back() += text[++i];
        else if (text[i] == ';')
            items.emplace_back();
        else
            items.back() += text[i];
    }
    return items;
}

// The demonstration data provider: one row per release file. "dataVersion"
// is the number of rows already read, so a caller that passes back what it
// got reads on where it stopped.
std::string Fetch(TServerContext& ctx, const TTaskDoc& task) {
    const std::string provider = task.Root.attribute("providerName").value();
    if (!SameText(provider, DemoProvider))
        throw ETaskError(secNotFound, "Неизвестный поставщик данных: \"" + provider + "\".");
    const std::vector<std::string> all = {"NAME", "SIZE", "TIME"};
    std::vector<std::string> fields = ListItems(task.Root.attribute("fields").value());
    // No fields asked for means all of them, in this order.
    if (fields.empty())
        fields = all;
    // Every name is checked before any row is built, which lets the cell loop below treat whatever
    // is neither NAME nor SIZE as TIME.
    for (const auto& f : fields)
        if (std::none_of(all.begin(), all.end(), [&](const auto& a) { return SameText(a, f); }))
            throw ETaskError(secBadRequest, "Неизвестное поле: \"" + f + "\".");
    const uint64_t maxRows = NumberAttr(task.Root, "maxRows", 0);
    const std::string version = task.Root.attribute("dataVersion").value();
    // Text without leading digits reads as 0 and starts from the first row. A number past the end
    // skips the loop and gives an empty, finished answer.
    const uint64_t from = version.empty() ? 0 : std::strtoull(version.c_str(), nullptr, 10);

    const std::vector<TReleaseFile> files = ctx.Release.ListAll();
    std::string rows;
    uint64_t row = from, count = 0;
    // With 5 files and maxRows 2, successive calls return rows 0-1, 2-3 and 4, with dataVersion 2,
    // 4 and 5, and only the last is finished. A maxRows of 0 sets no limit. The positions hold
    // only while ListAll keeps the same files in the same order.
    for (; row < files.size() && (maxRows == 0 || count < maxRows); ++row, ++count) {
        const TReleaseFile& file = files[row];
        std::vector<Variant> cells;
        for (const auto& f : fields) {
            if (SameText(f, "NAME"))
                cells.emplace_back(file.Key);
            else if (SameText(f, "SIZE"))
                cells.emplace_back(std::to_string(file.Size));
            else
                cells.emplace_back(DateTimeToText(FileTimeToDateTime(file.Time)));
        }
        rows += VariantArrayToText(VarArrayOf(std::move(cells))) + "\n";
    }
    TResult r(task);
    // recordCount is the size of the whole list, whereas rowCount covers just this answer.
    r.Root.append_attribute("recordCount") = static_cast<unsigned long long>(files.size());
    r.Root.append_attribute("fieldCount") = static_cast<unsigned long long>(fields.size());
    r.Root.append_attribute("rowCount") = static_cast<unsigned long long>(count);
    r.Root.append_attribute("headerCount") = 0;
    r.Root.append_attribute("deletedCount") = 0;
    r.Root.append_attribute("dataVersion") = static_cast<unsigned long long>(row);
    r.Root.append_attribute("finished") = row >= files.size() ? "1" : "0";
    r.Root.append_child("HEADER").append_child(pugi::node_cdata);
    r.Root.append_child("DELETED").append_child(pugi::node_cdata);
    r.Root.append_child("RESULT").append_child(pugi::node_cdata).set_value(rows.c_str());
    AddMessages(ctx, r.Root);
    return XmlText(r.Root);
}

std::string ClientUpdateTask(TServerContext& ctx, const TTaskDoc& task) {
    if (task.Action == "get_resource_description")
        return ResourceDescription(ctx, task);
    if (task.Action == "compare_files")
        return CompareFiles(ctx, task);
    if (task.Action == "get_file")
        return GetFile(ctx, task);
    UnknownAction(task);
}

// Declared ahead because Dispatch and Batch call each other. Batch refuses a TASK inside a TASK,
// so this recursion goes one level deep.
std::string Dispatch(TServerContext& ctx, const TTaskDoc& task, const TCaller& caller);

// A batch: each sub-task in order, each result marked completed; the first
// failure ends it with its error in "errStr", and the rest are not run.
std::string Batch(TServerContext& ctx, const TTaskDoc& task, const TCaller& caller) {
    // Comments and text between the sub-tasks are skipped, and so is ignore_exception, which is a
    // flag for the request and not a task.
    const auto isSubTask = [](const pugi::xml_node& child) {
        return child.type() == pugi::node_element &&
               std::string_view(child.name()) != "ignore_exception";
    };
    // Counted up front, so a batch that is too long is refused before any of its sub-tasks has had
    // an effect.
    const size_t count =
        static_cast<size_t>(std::count_if(task.Root.begin(), task.Root.end(), isSubTask));
    if (count > ctx.Options.MaxBatch)
        throw ETaskError(secBadRequest, "В пакете " + std::to_string(count) +
                                            " задач, допустимо не более " +
                                            std::to_string(ctx.Options.MaxBatch) + ".");
    const size_t cap = ctx.Options.AnswerCap();
    size_t answered = 0;
    pugi::xml_document doc;
    auto root = doc.append_child("TASK");
    for (auto child : task.Root.children()) {
        if (!isSubTask(child))
            continue;
        // Each sub-task gets a document of its own, because TaskOf takes the document element as
        // the task's root.
        auto subDoc = std::make_shared<pugi::xml_document>();
        subDoc->append_copy(child);
        TTaskDoc sub = TaskOf(std::move(subDoc));
        // This also keeps GetFile away from the kept compressed answers; the text has to be plain
        // XML to be parsed below.
        sub.ZipAllowed = sub.Zip = false; // its result goes into the batch's document
        std::string error;
        try {
            if (sub.Service == "TASK")
                throw ETaskError(secNotSupported, "Вложенные пакеты задач не поддерживаются.");
            const std::string text = Dispatch(ctx, sub, caller);
            // Checked as it grows, so an oversized batch stops early.
            if ((answered += text.size()) > cap)
                break;
            pugi::xml_document result;
            result.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
            root.append_copy(result.document_element()).append_attribute("completed") = "true";
            // Skips the failure element below, which is reached only through one of the catch
            // blocks.
            continue;
        } catch (const ETaskError& e) {
            error = ErrorXml(e.Code, e.Message);
        } catch (const std::exception& e) {
            error = FaultAnswer(e).substr(6);
        }
        // Results added before the failure stay in the answer, so the client can see how far the
        // batch got.
        auto failed = root.append_child(sub.Service.c_str());
        failed.append_attribute("completed") = "false";
        failed.append_child("errStr").append_child(pugi::node_cdata).set_value(error.c_str());
        break;
    }
    if (answered > cap)
        AnswerTooLarge(cap);
    return XmlText(root);
}

// Routes by root name, then by action. It is the common entry for single tasks and for those in a
// batch, so a rule placed here holds for both.
std::string Dispatch(TServerContext& ctx, const TTaskDoc& task, const TCaller& caller) {
    if (task.Service == "SESSIONPROVIDER")
        return SessionTask(ctx, task, caller);
    if (task.Service == "PUBLIC" && task.Action == "verify_cert")
        throw ETaskError(secNotSupported, "Вход по сертификату не поддерживается этим сервером.");
    if (task.Service == "CLIENTUPDATE") {
        // With ignorable errors configured, an update task gets them as its answer until the
        // client repeats it with an ignore_exception element. They are returned and not thrown, so
        // the catch blocks of RunTask and Batch play no part.
        if (!ctx.Options.IgnorableErrors.empty() && !task.Root.child("ignore_exception"))
            return IgnorableErrorAnswer(ctx.Options.IgnorableErrors);
        return ClientUpdateTask(ctx, task);
    }
    if (task.Service == "DATASETFETCH") {
        if (task.Action != "fetch")
            UnknownAction(task);
        return Fetch(ctx, task);
    }
    if (task.Service == "TASK")
        return Batch(ctx, task, caller);
    throw ETaskError(secNotSupported, "Неизвестная задача: " + task.Label() + ".");
}

} // namespace

// Runs before RunTask and outside its catch blocks, so the caller has to handle the ETaskError
// itself.
TTaskDoc ParseTask(const std::string& text) {
    auto doc = std::make_shared<pugi::xml_document>();
    const auto res =
        doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!res || !doc->document_element())
        throw ETaskError(secBadRequest, std::string("Задача не является XML-документом: ") +
                                            (res ? "нет корневого элемента" : res.description()));
    // A depth of 256 still passes and 257 is refused.
    if (TreeDepth(doc->document_element()) > MaxTaskDepth)
        throw ETaskError(secBadRequest,
                         "Задача вложена глубже " + std::to_string(MaxTaskDepth) + " уровней.");
    return TaskOf(std::move(doc));
}

// Logout is absent because it acts on the caller's session. A batch does not qualify either, even
// if it holds nothing but a login, since only the outer task is looked at.
bool IsLoginTask(const TTaskDoc& task) {
    return (task.Service == "SESSIONPROVIDER" &&
            (task.Action == "login" || task.Action == "check_sessions_count" ||
             task.Action == "crtlogin")) ||
           (task.Service == "PUBLIC" && task.Action == "verify_cert");
}

// Failures raised by a handler come back as answer text, so the caller sends the returned string
// whether the task worked or not.
std::string RunTask(TServerContext& ctx, const TTaskDoc& task, const TCaller& caller) {
    try {
        return Dispatch(ctx, task, caller);
    } catch (const ETaskError& e) {
        return AnswerOf(e);
    } catch (const std::exception& e) {
        return FaultAnswer(e);
    }
}

// Describes the three columns that Fetch can return, so names and order here must stay in step
// with its field list. An unknown provider raises ETaskError, which the caller has to catch
// because RunTask is not involved.
std::string MetadataAnswer(const std::string& provider) {
    if (!SameText(provider, DemoProvider))
        throw ETaskError(secNotFound, "Неизвестный поставщик данных: \"" + provider + "\".");
    pugi::xml_document doc;
    auto root = doc.append_child("METADATA");
    auto fields = root.append_child("fields");
    const struct {
        int Type;
        const char* Name;
        int Len;
    } defs[] = {{0, "NAME", 260}, {2, "SIZE", 0}, {1, "TIME", 0}};
    for (const auto& d : defs) {
        auto f = fields.append_child("field");
        f.append_attribute("type") = d.Type;
        f.append_attribute("name") = d.Name;
        f.append_attribute("len") = d.Len;
        f.append_attribute("scale") = 0;
    }
    root.append_child("header");
    root.append_child("params");
    return XmlText(root);
}

} // namespace cu
