/*
 * Turns failures into the text a client receives, in two shapes: "error:" followed by an ERROR
 * element, or a flat YUL line. AnswerOf picks the shape from the Yul flag of a task error, while
 * FaultAnswer wraps a std::exception as an ERROR with the server fault code. The XML built here is
 * printed by XmlText, so both ERROR forms go out raw and without a declaration.
 */
#include "server/ServerAnswers.h"

#include <cstdio>
#include <sstream>

namespace cu {

std::string XmlText(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    // Calling str() on a moved stream hands over its buffer instead of copying the text.
    return std::move(out).str();
}

std::string ErrorXml(int32_t code, const std::string& message) {
    pugi::xml_document doc;
    auto root = doc.append_child("ERROR");
    root.append_attribute("code") = code;
    root.append_child("MESSAGE").append_child(pugi::node_cdata).set_value(message.c_str());
    return XmlText(root);
}

std::string ErrorAnswer(int32_t code, const std::string& message) {
    return "error:" + ErrorXml(code, message);
}

std::string IgnorableErrorAnswer(const std::vector<std::string>& messages) {
    const auto cdata = [](pugi::xml_node parent, const char* name, const std::string& text) {
        parent.append_child(name).append_child(pugi::node_cdata).set_value(text.c_str());
    };
    pugi::xml_document doc;
    auto root = doc.append_child("ERROR");
    root.append_attribute("code") = secIgnorable;
    // With no messages the element is still written, with empty text, because front() on an empty
    // vector is undefined.
    cdata(root, "MESSAGE", messages.empty() ? std::string() : messages.front());
    cdata(root, "ALTERMSG",
          "Задача будет выполнена, если повторить её с отметкой ignore_exception.");
    auto param = root.append_child("IGNORE_PARAMS").append_child("IGNORE_PARAMS");
    param.append_attribute("CODE") = secIgnorable;
    param.append_attribute("PARAM") = "test";
    auto list = root.append_child("ERROR-LIST");
    for (const std::string& message : messages) {
        auto row = list.append_child("ERROR");
        row.append_attribute("flags") = 1;
        cdata(row, "MESSAGE", message);
    }
    return "error:" + XmlText(root);
}

std::string YulAnswer(int32_t code, const std::string& message) {
    char prefix[16];
    // The modulo keeps the number to four digits: 7 gives "YUL-0007 " and 12345 gives "YUL-2345 ".
    // The longest prefix, for a negative code such as -9999, takes 10 characters and so fits the
    // buffer.
    std::snprintf(prefix, sizeof prefix, "YUL-%04d ", static_cast<int>(code % 10000));
    return prefix + message;
}

std::string FaultAnswer(const std::exception& e) {
    return ErrorAnswer(secServerFault, std::string("Ошибка сервера: ") + e.what());
}

std::string AnswerOf(const ETaskError& e) {
    return e.Yul ? YulAnswer(e.Code, e.Message) : ErrorAnswer(e.Code, e.Message);
}

} // namespace cu
