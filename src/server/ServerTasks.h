#pragma once

#include "server/ServerContext.h"

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace cu {

// A parsed task document; the document is shared so a background job can
// keep it.
struct TTaskDoc {
    std::shared_ptr<pugi::xml_document> Doc;
    pugi::xml_node Root;
    std::string Service; // root element name in upper case
    std::string Action;
    // "zip_result" is "1": the answer may be compressed. A get_file answer
    // is compressed (or not) by the task itself, which knows the part it
    // sends; `Zip` then stays false so that nothing compresses it again.
    bool ZipAllowed = false;
    bool Zip = false;

    std::string Label() const { return Service + (Action.empty() ? "" : "." + Action); }
};

// Raises `ETaskError` for text that is not an XML element.
TTaskDoc ParseTask(const std::string& text);

// Tasks that are answered without a session: the login steps.
bool IsLoginTask(const TTaskDoc& task);

// Who is asking: the session id of the request and its user (empty when
// the request carries no valid session).
struct TCaller {
    int64_t Session = 0;
    std::string User;
};

// The answer text of one task: a result document, or an error text for
// what cannot be done.
std::string RunTask(TServerContext& ctx, const TTaskDoc& task, const TCaller& caller);

// The metadata answer of a data provider.
std::string MetadataAnswer(const std::string& provider);

} // namespace cu
