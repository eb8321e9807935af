/*
 * Pins the text of BuiltInResData down to its spaces, and checks that a program name passed to it
 * appears as an item's path.
 */
#include "lib/BuiltInResources.h"

#include <gtest/gtest.h>

using namespace cu;

TEST(BuiltInResources, IsTheKnownTextCharacterForCharacter) {
    // The pieces join without line breaks, so the indentation inside the quotes is part of the
    // expected text.
    const std::string expected =
        "<RESOURCELIST CAPTION=\"Список ресурсов\">"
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
        "        <ITEM PATH=\"MAINCONTROLLER.EXE\"/>"
        "        <ITEM PATH=\"*.OCX\"/>"
        "        <ITEM PATH=\"KILLCACHE.BAT\"/>"
        "        <ITEM PATH=\"*.BPL\"/>"
        "      </ITEM>"
        "    </RESOURCE>"
        "  </RESOURCE> </RESOURCELIST>";
    EXPECT_EQ(BuiltInResData(), expected);
    // The name is given in lower case and must come out in upper case.
    EXPECT_NE(BuiltInResData("client.exe").find("PATH=\"CLIENT.EXE\""), std::string::npos);
}
