/*
 * Builds a fixed XML list of three resources, with the caller's executable name inserted into the
 * last.
 */
#include "lib/BuiltInResources.h"

#include "platform/TextCase.h"

namespace cu {

// The name goes into a quoted attribute without escaping, so it must not contain a double quote,
// an ampersand or a less-than sign. The default appears as MAINCONTROLLER.EXE.
std::string BuiltInResData(std::string_view clientExeName) {
    return "<RESOURCELIST CAPTION=\"Список ресурсов\">"
           "  <RESOURCE>"
           "    <RESOURCE NAME=\"INI\" CAPTION=\"Конфигурация подключения\" REQUIRED=\"0\">"
           "      <ITEM>"
           "        <ITEM PATH=\"*.INI\"/>"
           "      </ITEM>"
           "    </RESOURCE>"
           "    <RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление клиентской части\" REQUIRED=\"1\">"
           "      <ITEM>"
           "        <ITEM PATH=\"UPDATER.EXE\"/>"
           "      </ITEM>"
           "    </RESOURCE>"
           "    <RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиентское приложение\" REQUIRED=\"1\">"
           "      <ITEM>"
           "        <ITEM PATH=\"" +
           UpperCaseText(clientExeName) +
           "\"/>"
           "        <ITEM PATH=\"*.OCX\"/>"
           "        <ITEM PATH=\"KILLCACHE.BAT\"/>"
           "        <ITEM PATH=\"*.BPL\"/>"
           "      </ITEM>"
           "    </RESOURCE>"
           "  </RESOURCE> "
           "</RESOURCELIST>";
}

} // namespace cu
