#include "server/ServerRequestHandler.h"

#include "lib/CompressionUtils.h"
#include "lib/NSysUtils.h"
#include "platform/TextCase.h"
#include "server/ServerAnswers.h"
#include "server/ServerTasks.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/URI.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

namespace cu {
namespace {

using Poco::Net::HTTPResponse;

// A request refused at the HTTP level, before any task is looked at.
struct EHttpRefusal {
    HTTPResponse::HTTPStatus Status;
    std::string Text;
};

using TFields = std::map<std::string, std::string, TextLess>;

std::string ReadBody(Poco::Net::HTTPServerRequest& request, size_t limit) {
    if (request.hasContentLength() && static_cast<uint64_t>(request.getContentLength64()) > limit)
        throw EHttpRefusal{HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, "request body too large"};
    std::string body;
    if (request.hasContentLength())
        body.reserve(static_cast<size_t>(request.getContentLength64()));
    std::istream& in = request.stream();
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        body.append(buf, static_cast<size_t>(in.gcount()));
        if (body.size() > limit)
            throw EHttpRefusal{HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
                               "request body too large"};
    }
    return body;
}

TFields ParseForm(std::string_view body) {
    TFields fields;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(pos, end - pos);
        pos = end + 1;
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        std::string name, value;
        // "+" is a blank in form encoding; an escaped plus arrives as %2B.
        auto decode = [](std::string_view raw, std::string& out) {
            std::string text(raw);
            std::replace(text.begin(), text.end(), '+', ' ');
            Poco::URI::decode(text, out);
        };
        try {
            decode(pair.substr(0, eq), name);
            if (eq != std::string_view::npos)
                decode(pair.substr(eq + 1), value);
        } catch (const Poco::Exception&) {
            throw EHttpRefusal{HTTPResponse::HTTP_BAD_REQUEST, "malformed form encoding"};
        }
        fields.emplace(std::move(name), std::move(value));
    }
    return fields;
}

template <typename T> std::optional<T> ParseInt(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string Field(const TFields& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// A "gzipv2" body is expanded no further than the body limit; expanding
// beyond it is refused like a body that is too large.
void ExpandRequestPayload(std::string& payload, size_t limit) {
    if (!IsCompressedPayload(payload))
        return;
    try {
        payload =
            GzipDecode(std::string_view(payload).substr(CompressedPayloadPrefix.size()), limit);
    } catch (const ECompressionError& e) {
        if (e.Message.find("larger than") != std::string::npos)
            throw EHttpRefusal{HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
                               "request body too large once expanded"};
        throw EHttpRefusal{HTTPResponse::HTTP_BAD_REQUEST, e.Message};
    }
}

struct TOutcome {
    std::string Text;
    bool Zip = false;
    std::string Label;
    std::string User;
};

class TDispatcher {
public:
    TDispatcher(TServerContext& ctx, const std::string& sessionId) : FCtx(ctx) {
        FCaller.Session = ParseInt<int64_t>(sessionId).value_or(0);
        if (FCaller.Session != 0)
            if (auto user = ctx.Sessions.UserOf(FCaller.Session))
                FCaller.User = *user;
        FOut.User = FCaller.User;
    }

    TOutcome Run(const std::string& method, const TFields& fields) {
        FOut.Label = method;
        try {
            if (method == "job_process")
                Process(Field(fields, "task"));
            else if (method == "job_start")
                Start(Field(fields, "task"));
            else if (method == "job_get_status")
                Status(JobId(fields));
            else if (method == "job_fetch")
                Fetch(JobId(fields));
            else if (method == "job_cancel")
                Cancel(JobId(fields));
            else if (method == "get_metadata")
                Metadata(Field(fields, "provider_name"));
            else
                throw ETaskError(secNotSupported, "Неизвестный метод: \"" + method + "\".");
        } catch (const ETaskError& e) {
            FOut.Text = AnswerOf(e);
        }
        return std::move(FOut);
    }

private:
    void RequireSession() {
        if (FCaller.User.empty())
            throw ETaskError(secSessionInvalid,
                             "Сессия не найдена или истекла. Войдите в систему заново.");
    }

    static int32_t JobId(const TFields& fields) {
        const auto id = ParseInt<int32_t>(Field(fields, "job_id"));
        if (!id)
            throw ETaskError(secBadRequest,
                             "Неверный номер задания: \"" + Field(fields, "job_id") + "\".");
        return *id;
    }

    TTaskDoc Task(const std::string& text) {
        TTaskDoc task = ParseTask(text);
        FOut.Label += " " + task.Label();
        if (IsLoginTask(task))
            FOut.User = task.Root.attribute("LOGIN").value();
        else
            RequireSession();
        return task;
    }

    int32_t StartJob(const TTaskDoc& task) {
        TServerContext& ctx = FCtx;
        return FCtx.Jobs.Start(
            FCaller.Session, task.Label(), task.Zip,
            [&ctx, task, caller = FCaller] { return RunTask(ctx, task, caller); });
    }

    void Process(const std::string& text) {
        const TTaskDoc task = Task(text);
        FOut.Zip = task.Zip;
        const int after = FCtx.Options.JobAfterMs;
        if (after < 0 || IsLoginTask(task)) {
            FOut.Text = RunTask(FCtx, task, FCaller);
            return;
        }
        const int32_t id = StartJob(task);
        if (after > 0)
            if (auto answer =
                    FCtx.Jobs.TakeWithin(FCaller.Session, id, std::chrono::milliseconds(after))) {
                FOut.Text = std::move(*answer);
                return;
            }
        FOut.Text = "job started:" + std::to_string(id);
    }

    void Start(const std::string& text) {
        const TTaskDoc task = Task(text);
        RequireSession();
        pugi::xml_document doc;
        auto root = doc.append_child("JOB");
        root.append_attribute("job_id") = StartJob(task);
        FOut.Text = XmlText(root);
    }

    void Status(int32_t id) {
        RequireSession();
        const auto s = FCtx.Jobs.Status(FCaller.Session, id);
        if (!s)
            throw ETaskError(secNotFound, "Задание " + std::to_string(id) + " не найдено.", true);
        pugi::xml_document doc;
        auto root = doc.append_child("JOB");
        root.append_attribute("job_id") = id;
        auto st = root.append_child("status");
        st.append_attribute("global_work_amount") = s->GlobalWorkAmount;
        st.append_attribute("global_completion_status") = s->GlobalCompletionStatus;
        st.append_attribute("global_task_name") = s->GlobalTaskName.c_str();
        st.append_attribute("local_work_amount") = s->LocalWorkAmount;
        st.append_attribute("local_completion_status") = s->LocalCompletionStatus;
        st.append_attribute("local_task_name") = s->LocalTaskName.c_str();
        FOut.Text = XmlText(root);
    }

    void Fetch(int32_t id) {
        RequireSession();
        auto [text, zip] = FCtx.Jobs.Fetch(FCaller.Session, id);
        FOut.Text = std::move(text);
        FOut.Zip = zip;
    }

    void Cancel(int32_t id) {
        RequireSession();
        pugi::xml_document doc;
        auto root = doc.append_child("JOB");
        root.append_attribute("job_id") = id;
        root.append_attribute("ok") = FCtx.Jobs.Cancel(FCaller.Session, id) ? "1" : "0";
        FOut.Text = XmlText(root);
    }

    void Metadata(const std::string& provider) {
        RequireSession();
        FOut.Text = MetadataAnswer(provider);
    }

    TServerContext& FCtx;
    TCaller FCaller;
    TOutcome FOut;
};

std::mutex LogLock;

void LogRequest(const Poco::Net::HTTPServerRequest& request, int status, const TOutcome& out,
                size_t bytes, std::chrono::steady_clock::duration took) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    const std::string line =
        DateTimeToText(Now()) + " " + request.clientAddress().toString() + " " +
        request.getMethod() + " " + request.getURI() + " " + (out.Label.empty() ? "-" : out.Label) +
        " user=" + (out.User.empty() ? "-" : out.User) + " " + std::to_string(status) + " " +
        std::to_string(bytes) + "B " + std::to_string(ms) + "ms\n";
    std::lock_guard lock(LogLock);
    std::fputs(line.c_str(), stderr);
}

} // namespace

void TServerRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                          Poco::Net::HTTPServerResponse& response) {
    const auto started = std::chrono::steady_clock::now();
    TOutcome out;
    HTTPResponse::HTTPStatus status = HTTPResponse::HTTP_OK;
    std::string body, contentType = "text/plain; charset=utf-8";
    try {
        if (!FCtx.Options.Path.empty() &&
            Poco::URI(request.getURI()).getPath() != FCtx.Options.Path)
            throw EHttpRefusal{HTTPResponse::HTTP_NOT_FOUND, "no such path"};
        if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_POST) {
            response.set("Allow", "POST");
            throw EHttpRefusal{HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "only POST is served"};
        }
        std::string payload = ReadBody(request, FCtx.Options.BodyLimit);
        const Poco::Net::MediaType type(request.getContentType());
        const bool octets = SameTextAscii(type.getType(), "application") &&
                            SameTextAscii(type.getSubType(), "octet-stream");
        if (octets) {
            ExpandRequestPayload(payload, FCtx.Options.BodyLimit);
            TFields fields;
            fields["task"] = std::move(payload);
            out = TDispatcher(FCtx, request.get("sessionid", ""))
                      .Run(request.get("method", ""), fields);
        } else {
            const TFields fields = ParseForm(payload);
            out =
                TDispatcher(FCtx, Field(fields, "sessionid")).Run(Field(fields, "method"), fields);
        }
        body = std::move(out.Text);
        if (out.Zip) {
            FCtx.Answers.Compress(body, FastCompressionLevel);
            if (IsCompressedPayload(body))
                contentType = "application/octet-stream";
        }
    } catch (const EHttpRefusal& r) {
        status = r.Status;
        body = r.Text + "\n";
        // What is left of a refused body must not be read as the next request.
        response.setKeepAlive(false);
    } catch (const std::exception& e) {
        status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
        body = std::string(e.what()) + "\n";
    }
    response.setStatus(status);
    response.setContentType(contentType);
    response.sendBuffer(body.data(), body.size());
    if (!FCtx.Options.Quiet)
        LogRequest(request, status, out, body.size(), std::chrono::steady_clock::now() - started);
}

} // namespace cu
