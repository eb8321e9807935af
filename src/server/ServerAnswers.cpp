#include "server/ServerAnswers.h"

#include <cstdio>
#include <sstream>

namespace cu {

std::string XmlText(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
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

std::string YulAnswer(int32_t code, const std::string& message) {
    char prefix[16];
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
