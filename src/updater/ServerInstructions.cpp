/*
 * Turns the server's compare_files answer into plain instructions and checks the file names it
 * gives. Numbers that are missing or unusable become "none" or 0 instead of stopping the read.
 * Names are copied as written: reading does not validate them, so CheckServerFileName has to be
 * called separately before a name is used as a path.
 */
#include "updater/ServerInstructions.h"

#include "lib/Log.h"
#include "lib/XMLLookup.h"
#include "nserver/ServerException.h"
#include "updater/UpdateTransaction.h"

#include <algorithm>

namespace cu {
namespace {

// Missing, non-numeric and negative values all give none; 0 is a valid count.
std::optional<int64_t> ByteCount(const TXMLNode& file, const char* name) {
    std::string text;
    int64_t count = 0;
    if (XMLGetAttrText(file, name, text) && TryTextToInt64(text, count) && count >= 0)
        return count;
    return std::nullopt;
}

} // namespace

std::vector<TServerInstruction> ReadInstructions(const TXMLNode& root) {
    std::vector<TServerInstruction> out;
    if (!root)
        return out;
    for (const TXMLNode& file : XMLFindElements(root, "FILE")) {
        TServerInstruction i;
        XMLGetAttrText(file, "action", i.Action);
        XMLGetAttrText(file, "NAME", i.Name);
        std::string crcText;
        int64_t crc = 0;
        XMLGetAttrText(file, "CRC", crcText);
        // The casts keep the low 32 bits, so a checksum written as a signed number matches its
        // unsigned form: -1 becomes 4294967295.
        if (TryTextToInt64(crcText, crc))
            i.CRC = static_cast<uint32_t>(static_cast<uint64_t>(crc));
        i.Size = ByteCount(file, "file_size");
        if (XMLGetAttrText(file, "patch_name", i.PatchName))
            i.PatchSize = ByteCount(file, "patch_size");
        // A patch is offered only with both name and size. A name whose size is missing or
        // negative is cleared, so a non-empty PatchName implies a PatchSize.
        if (!i.PatchSize)
            i.PatchName.clear();
        out.push_back(std::move(i));
    }
    return out;
}

std::optional<int64_t> OfferedPartSize(const TXMLNode& root) {
    return root ? ByteCount(root, "max_part_size") : std::nullopt;
}

// One leading backslash is allowed: "\bin\a.dll" is checked as "bin\a.dll", with the parts "bin"
// and "a.dll". "bin\..\a.dll" fails at its second part.
void CheckServerFileName(const std::string& name) {
    std::string_view rest = name;
    if (!rest.empty() && rest.front() == '\\')
        rest.remove_prefix(1);
    // An empty name is already bad here, which keeps name.back() further down from being called on
    // an empty string.
    bool bad = rest.empty() || rest.front() == '\\' || name.find(':') != std::string::npos ||
               name.find('/') != std::string::npos || name.find('\0') != std::string::npos;
    size_t start = 0;
    while (!bad && start <= rest.size()) {
        // For the last part find returns npos, and min turns that into the end of the text; start
        // then passes the size and the loop ends.
        const size_t end = std::min(rest.find('\\', start), rest.size());
        const std::string_view part = rest.substr(start, end - start);
        bad = part == "." || part == "..";
        start = end + 1;
    }
    // A name that ends in a separator names a folder, and the transaction's
    // own suffixes are never program files.
    bad = bad || name.back() == '\\' || IsTransactionFileName(name);
    if (bad) {
        ENError e("Сервер указал недопустимое имя файла: \"" + name +
                      "\". Файлы обновляются только внутри папки программы.",
                  -1);
        LogException(e);
        throw e;
    }
}

} // namespace cu
