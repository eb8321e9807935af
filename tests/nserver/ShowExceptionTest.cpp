#include "nserver/ShowException.h"
#include "nserver/NError.h"
#include "ui/MsgDlgIntf.h"
#include "ui/UiSlot.h"

#include <gtest/gtest.h>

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
    int32_t MessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }
    std::vector<Shown> Calls;
};

TEST(ShowExceptionTest, ErrorDialogWithMessageAndDetails) {
    auto view = std::make_shared<RecordingView>();
    UiSlot<IMsgDlgView>::Install(view);
    ShowException(ENError("Нет доступа\nк таблице", "Таблица DOCS\nправо: чтение"));
    ShowException(std::runtime_error("disk full"));
    UiSlot<IMsgDlgView>::Install(nullptr);

    ASSERT_EQ(view->Calls.size(), 2u);
    EXPECT_EQ(view->Calls[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(view->Calls[0].Msg, "Нет доступа\r\nк таблице.");
    EXPECT_EQ(view->Calls[0].Info, "Таблица DOCS\r\nправо: чтение");
    EXPECT_EQ(view->Calls[0].Buttons, 0u);
    EXPECT_EQ(view->Calls[1].Msg, "disk full.");
    EXPECT_EQ(view->Calls[1].Info, "");
}

} // namespace
} // namespace cu
