/*
 * Turns server answers into the client's metadata and row sets, and converts currency values to
 * and from text. GetMetadata gets one Variant from the connection and fills three field lists from
 * it, by the XML reader when it is a string and by the array reader otherwise. Fetch sends a task
 * document whose attributes are all text, then takes the counts, the version and three CDATA
 * sections out of the single answer string. The data version travels through CurrToText on the way
 * out and TextToCurr on the way back, so the two must agree on the format.
 */
#include "lib/DeveloperMode.h"
#include "lib/PayloadCompression.h"
#include "lib/StringUtils.h"
#include "lib/XMLLookup.h"
#include "nserver/ServerTask.h"
#include "nserver/Session.h"

namespace cu {
namespace {

// A TCurrency holds a whole number of ten-thousandths, so 12500 stands for 1.25. The four digits
// written out in CurrToText and TextToCurr belong to this scale and must change with it.
constexpr int64_t kCurrScale = 10000;

// Appends one definition per child element of the named section, in document order. Nothing is
// cleared here; GetMetadata resets the lists beforehand.
void ReadFieldDefs(const TXMLNode& root, const char* name, std::vector<TNServerFieldDef>& defs) {
    for (const TXMLNode& f : XMLChildElements(XMLGetChild(root, name))) {
        TNServerFieldDef d;
        d.DataType = static_cast<TNDataType>(XMLAttr(f, "type").AsInt32());
        d.Name = XMLAttr(f, "name").AsString();
        d.Length = XMLAttr(f, "len").AsInt32();
        d.Scale = XMLAttr(f, "scale").AsInt32();
        defs.push_back(std::move(d));
    }
}

// One part of the array form: types, names, lengths and scales in parallel.
void ReadFieldDefs(const Variant& part, std::vector<TNServerFieldDef>& defs) {
    const TVariantArray& a = part.AsArray();
    const TVariantArray& types = a.At(0).AsArray();
    const TVariantArray& names = a.At(1).AsArray();
    const TVariantArray& lengths = a.At(2).AsArray();
    const TVariantArray& scales = a.At(3).AsArray();
    // HighBound is the last valid index, hence "<=". The names set the count, so the other three
    // arrays must reach at least as far.
    for (int32_t i = 0; i <= names.HighBound(); ++i) {
        TNServerFieldDef d;
        d.DataType = static_cast<TNDataType>(types.At(i).AsInt32());
        d.Name = names.At(i).AsString();
        d.Length = lengths.At(i).AsInt32();
        d.Scale = scales.At(i).AsInt32();
        defs.push_back(std::move(d));
    }
}

// Builds the opening mark of an attribute, for example rowCount=" for rowCount. Fetch pairs it
// with a closing quote to cut out the value.
std::string CountMark(const char* name) {
    return std::string(name) + "=\"";
}

} // namespace

std::string CurrToText(TCurrency value) {
    const bool negative = value.Value < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64_t,
    // which has no positive counterpart.
    const uint64_t abs =
        negative ? 0 - static_cast<uint64_t>(value.Value) : static_cast<uint64_t>(value.Value);
    std::string r = (negative ? "-" : "") + std::to_string(abs / kCurrScale);
    uint64_t frac = abs % kCurrScale;
    if (frac != 0) {
        std::string digits = std::to_string(frac);
        // Leading zeros lost by to_string are put back before trailing ones are cut: 500 gives
        // "500", then "0500", then "05", so the result is "0.05".
        digits.insert(0, 4 - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        r += "." + digits;
    }
    return r;
}

// Accepts an integer part with up to four decimals and raises EConvertError for anything else. A
// missing integer part, as in ".5", is refused, while "5." passes as 5.
TCurrency TextToCurr(const std::string& text) {
    const std::string t = Trim(text);
    const auto fail = [&]() -> TCurrency {
        throw EConvertError("'" + text + "' is not a valid floating point value");
    };
    const auto dot = t.find('.');
    const std::string whole = t.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
    int64_t w = 0;
    // The sign is read from the text because "-0" parses to plain 0. For "-0.5" w is 0 and f is
    // 5000, and only this flag makes the result -5000.
    const bool negative = whole.starts_with('-');
    if (whole.empty() || whole == "-" || whole == "+" || frac.size() > 4 ||
        !TryTextToInt64(whole, w) || w > INT64_MAX / kCurrScale || w < INT64_MIN / kCurrScale)
        return fail();
    int64_t f = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Missing decimals count as zeros, so "1.5" reads 5, 0, 0, 0 and f becomes 5000. A second
        // dot or a sign among the decimals fails the digit test.
        const char c = i < frac.size() ? frac[i] : '0';
        if (c < '0' || c > '9')
            return fail();
        f = f * 10 + (c - '0');
    }
    return {w * kCurrScale + (negative ? -f : f)};
}

void TNServer::GetMetadata(const std::string& providerName, TNServerMetadata& data) {
    // Starts from empty lists, since the readers only append; a reused object would otherwise keep
    // its old fields.
    data = TNServerMetadata();
    const bool design = IsDesignTime();
    if (design)
        OpenForDesign();
    const Variant v = Connection()->GetMetadata(providerName);
    if (v.IsString()) {
        const TXMLNode root = XMLLoadRoot(v.AsString());
        ReadFieldDefs(root, "fields", data.Fields);
        ReadFieldDefs(root, "header", data.Header);
        ReadFieldDefs(root, "params", data.Params);
    } else {
        const TVariantArray& parts = v.AsArray();
        ReadFieldDefs(parts.At(0), data.Fields);
        ReadFieldDefs(parts.At(1), data.Header);
        ReadFieldDefs(parts.At(2), data.Params);
    }
    if (design)
        Done();
}

Variant TNServer::Fetch(const std::string& providerName, const Variant& paramNames,
                        const Variant& paramValues, const Variant& fields,
                        const Variant& indexFieldNames, const Variant& indexFieldValues,
                        int32_t maxRows, const Variant& headFields, Variant& header, bool& finished,
                        TCurrency& dataVersion, int32_t& recordCount, Variant& deletedRecords) {
    // Cleared before the request, so both are empty if the task raises. The other output arguments
    // still hold the caller's values in that case.
    header = Variant();
    deletedRecords = Variant();
    auto task = GetNServerTaskIntf(this, 1, "DATASETFETCH", "fetch");
    task->SetAttribute("providerName", providerName);
    task->SetAttribute("paramNames", VariantArrayToText(paramNames));
    task->SetAttribute("paramValues", VariantArrayToText(paramValues));
    task->SetAttribute("fields", VariantArrayToText(fields));
    task->SetAttribute("indexFieldNames", VariantArrayToText(indexFieldNames));
    task->SetAttribute("indexFieldValues", VariantArrayToText(indexFieldValues));
    task->SetAttribute("headFields", VariantArrayToText(headFields));
    task->SetAttribute("maxRows", std::to_string(maxRows));
    // An in-out argument: the caller's version goes into the request, and the one in the answer
    // replaces it at the end.
    task->SetAttribute("dataVersion", CurrToText(dataVersion));
    task->SetAttribute("zip_result", FServerCompression ? "1" : "0");
    const std::string text = task->ExecText();

    recordCount = ExtractIntVal(text, CountMark("recordCount"), "\"");
    const int32_t fieldCount = ExtractIntVal(text, CountMark("fieldCount"), "\"");
    const int32_t rowCount = ExtractIntVal(text, CountMark("rowCount"), "\"");
    const int32_t headerCount = ExtractIntVal(text, CountMark("headerCount"), "\"");
    const int32_t deletedCount = ExtractIntVal(text, CountMark("deletedCount"), "\"");
    const std::string version = ExtractVal(text, CountMark("dataVersion"), "\"");
    const bool done = ExtractVal(text, CountMark("finished"), "\"") == "1";
    std::string headText, deletedText, resultText;
    ExtractCDataVal(text, "HEADER", headText);
    ExtractCDataVal(text, "DELETED", deletedText);
    ExtractCDataVal(text, "RESULT", resultText);

    Variant result;
    TextToVariantArray(resultText, fieldCount, rowCount, result, false);
    TextToVariantArray(headText, headerCount, 0, header, true);
    TextToVariantArray(deletedText, deletedCount, 0, deletedRecords, true);
    // TextToCurr raises on an empty or malformed version. The caller's dataVersion and finished
    // are then unchanged, though the counts and both side arrays have already been overwritten.
    dataVersion = TextToCurr(version);
    finished = done;
    return result;
}

} // namespace cu
