/*
 * Builds the state that all requests share, once, before any of them is served. The constructor
 * moves the options in, sets up the parts that depend on them, then loads users, session signing,
 * the resource description and the ini text. The description is kept twice: as raw text and as a
 * map from component name to file masks parsed from that same text. A file that cannot be read or
 * parsed raises an exception, so no half-built context comes into being.
 */
#include "server/ServerContext.h"

#include "lib/BuiltInResources.h"
#include "platform/Exception.h"

#include <pugixml.hpp>

#include <fstream>
#include <sstream>

namespace cu {
namespace {

std::string ReadText(const std::filesystem::path& file, const char* what) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Exception(std::string("cannot read the ") + what + " " + file.string());
    std::ostringstream text;
    // An empty file inserts nothing and sets the fail bit of the string stream, but str() still
    // returns an empty string, so an empty file is not an error here.
    text << in.rdbuf();
    return std::move(text).str();
}

// Component name -> its file masks, from a resource description.
std::map<std::string, std::vector<std::string>, TextLess> ParseComponents(const std::string& text) {
    pugi::xml_document doc;
    // A buffer can parse without yielding a root element, so the root is checked as well as the
    // parse result.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8) ||
        !doc.document_element())
        throw Exception("the resource description is not XML");
    std::map<std::string, std::vector<std::string>, TextLess> components;
    for (auto list : doc.document_element().children()) {
        if (!SameTextAscii(list.name(), "RESOURCE"))
            continue;
        for (auto comp : list.children()) {
            if (!SameTextAscii(comp.name(), "RESOURCE"))
                continue;
            // Indexing creates the entry even when no mask follows, so a component without paths
            // is still known. Two elements with the same name add to one list.
            auto& masks = components[comp.attribute("NAME").value()];
            for (auto items : comp.children())
                if (SameTextAscii(items.name(), "ITEM"))
                    for (auto item : items.children())
                        if (SameTextAscii(item.name(), "ITEM") && *item.attribute("PATH").value())
                            masks.push_back(item.attribute("PATH").value());
        }
        // Only the first RESOURCE list under the root is read; later ones are ignored.
        break;
    }
    if (components.empty())
        throw Exception("the resource description names no components");
    return components;
}

} // namespace

// Options is the first member declared and so the first one built. The initialisers after it read
// the member, as the parameter has been moved from by then.
TServerContext::TServerContext(TServerOptions options)
    : Options(std::move(options)), Jobs(4, std::chrono::milliseconds(Options.JobDelayMs)),
      Release(Options.ReleaseDir), Answers(Options.AnswerCache) {
    // Delta is the last member declared, so it is destroyed before the Release it was given.
    if (!Options.Delta.Previous.empty())
        Delta = std::make_unique<TDeltaPatches>(Options.Delta, Release);
    if (!Options.UsersFile.empty())
        Users.Load(Options.UsersFile);
    if (Options.AllowNobody)
        Users.AddNobody();
    // The callback captures this and asks Users for the logins at each call, so it sees the users
    // as they are then and not a copy from startup. It needs the context to stay at its address.
    if (!Options.SessionSecretFile.empty())
        Sessions.UseSigner(
            std::make_shared<TSessionSigner>(TSessionSigner::FromFile(
                Options.SessionSecretFile, std::chrono::hours(Options.SessionHours))),
            [this] { return Users.Logins(); });
    ResourcesText = Options.ResourcesFile.empty()
                        ? BuiltInResData()
                        : ReadText(Options.ResourcesFile, "resource description");
    ComponentMasks = ParseComponents(ResourcesText);
    if (!Options.UpdateServerIniFile.empty())
        UpdateServerIni = ReadText(Options.UpdateServerIniFile, "update server ini");
}

} // namespace cu
