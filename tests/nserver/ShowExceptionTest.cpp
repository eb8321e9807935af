/*
 * Checks what ShowException puts before the user for several kinds of exception. A recording view
 * is installed in the UiSlot for IMsgDlgView, a table of throwing lambdas runs through a catch
 * block that calls ShowException, and the recorded dialogs are then compared with the table by
 * position. The slot is state shared with the code under test, so the view must go in before the
 * first throw.
 */
#include "nserver/ShowException.h"
#include "lib/PluginInterop.h"
#include "nserver/ServerException.h"
#include "uiseam/MessageDialog.h"
#include "uiseam/UiSlot.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace cu {
namespace {

struct Shown {
    TMsgDlgType Type;
    std::string Msg;
    std::string Info;
    TMsgDlgButtons Buttons;
};

class RecordingView : public IMsgDlgView {
public:
    int32_t ShowMsgDlg(TMsgDlgType type, const std::string& msg, const std::string& info,
                       TMsgDlgButtons buttons) override {
        Calls.push_back({type, msg, info, buttons});
        return mrOk;
    }
    // Not recorded, so a dialog shown this way would make the count check below fail.
    int32_t MessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }
    std::vector<Shown> Calls;
};

TEST(ShowExceptionTest, ErrorDialogWithMessageAndDetails) {
    const char* const serverDocument =
        "<ERROR code=\"5\"><MESSAGE><![CDATA[Нет доступа]]></MESSAGE>"
        "<ALTERMSG><![CDATA[Таблица DOCS\nправо: чтение]]></ALTERMSG></ERROR>";
    struct Case {
        std::function<void()> raise;
        const char* msg;
        const char* info;
    };
    // Expected messages gain a final full stop and a bare \n becomes \r\n, as in "Нет доступа\nк
    // таблице" giving "Нет доступа\r\nк таблице."; details get the new line ends but no full stop.
    const Case cases[] = {
        {[] { throw ENError("Нет доступа\nк таблице", "Таблица DOCS\nправо: чтение"); },
         "Нет доступа\r\nк таблице.", "Таблица DOCS\r\nправо: чтение"},
        {[] { throw std::runtime_error("disk full"); }, "disk full.", ""},
        // A failed plug-in call carrying the server's error document.
        {[&] { throw EOleSysError(serverDocument, E_FAIL); }, "Нет доступа.",
         "Таблица DOCS\r\nправо: чтение"},
        {[] { throw EOleSysError("Класс X не зарегистрирован", E_FAIL); },
         "Класс X не зарегистрирован.", ""},
    };
    auto view = std::make_shared<RecordingView>();
    UiSlot<IMsgDlgView>::Install(view);
    for (const Case& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& e) {
            ShowException(e);
        }
    }
    // Done before the assertions, because a failing ASSERT_EQ returns at once and would leave the
    // view installed for later tests.
    UiSlot<IMsgDlgView>::Install(nullptr);

    // Fatal on mismatch, since the loop below indexes Calls by case number.
    ASSERT_EQ(view->Calls.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(view->Calls[i].Type, TMsgDlgType::mtError) << i;
        EXPECT_EQ(view->Calls[i].Msg, cases[i].msg) << i;
        EXPECT_EQ(view->Calls[i].Info, cases[i].info) << i;
        EXPECT_EQ(view->Calls[i].Buttons, 0u) << i;
    }
}

} // namespace
} // namespace cu
