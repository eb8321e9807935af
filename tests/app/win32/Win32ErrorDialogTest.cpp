// The native error dialog on the test's display: its title and buttons for
// each kind of error list, the results of its buttons, the height each state
// of the details keeps, and what Ctrl+C copies.

#include "app/win32/Win32ErrorDialog.h"
#include "platform/Process.h"
#include "platform/win32/WinApi.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <optional>
#include <thread>
#include <vector>

using namespace cu;
using cu::test::ScopedEnv;

namespace {

// The tests reach controls by numeric id, so these ids are part of what they pin: 6 and 14 for the
// two ignoring answers, IDCANCEL for the refusal and 206 for the details button.
HWND Button(HWND dialog, int id) {
    return ::GetDlgItem(dialog, id);
}

std::string TextOf(HWND hwnd) {
    // The buffer holds 511 characters and a null; a longer text comes back cut, so compare only
    // short texts whole.
    wchar_t buf[512] = {};
    ::GetWindowTextW(hwnd, buf, 512);
    return Narrow(buf);
}

int Height(HWND hwnd) {
    RECT r;
    ::GetWindowRect(hwnd, &r);
    return r.bottom - r.top;
}

// Returns an empty string both when the clipboard cannot be opened and when it holds no Unicode
// text.
std::string ClipboardText() {
    std::string text;
    if (!::OpenClipboard(nullptr))
        return text;
    // The handle stays the clipboard's own: it is unlocked but not freed, and the text is copied
    // out before the clipboard closes.
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        text = Narrow(static_cast<const wchar_t*>(::GlobalLock(data)));
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return text;
}

// Presses a button of the dialog once it is shown.
int32_t ShowAndPress(win32::TNErrorDlg& dialog, int id) {
    // ShowModal blocks the calling thread, so the press has to come from another one. The wait
    // ends after about 30 seconds, and the click is then posted even if the dialog never showed.
    std::thread user([&dialog, id] {
        for (int waited = 0; !::IsWindowVisible(dialog.Handle()) && waited < 30000; waited += 10)
            SleepMs(10);
        ::PostMessageW(Button(dialog.Handle(), id), BM_CLICK, 0, 0);
    });
    const int32_t result = dialog.ShowModal();
    // The thread holds the dialog by reference, so it must end before the caller destroys the
    // dialog.
    user.join();
    return result;
}

} // namespace

TEST(Win32ErrorDialog, TitleAndButtonsFollowTheErrors) {
    // The question needs the fourth value true in every error: in the first row "b" has false
    // there, so only OK remains. The button for all is expected only in the second row, where "b"
    // also has its last value true.
    const struct {
        std::vector<TNErrorDlgError> errors;
        std::string title;
        bool yes, yesToAll;
        std::string cancel;
    } cases[] = {
        {{{"", "a", "", true, false}, {"", "b", "", false, false}},
         "Ошибки при выполнении операции.",
         false,
         false,
         "OK"},
        {{{"", "a", "", true, false}, {"", "b", "", true, true}},
         "Ошибки при выполнении операции. Игнорировать?",
         true,
         true,
         "Нет"},
        {{{"", "a", "", true, false}},
         "Ошибки при выполнении операции. Игнорировать?",
         true,
         false,
         "Нет"},
    };
    for (const auto& c : cases) {
        win32::TNErrorDlg dialog(TErrorDlgContent::List(c.errors));
        const HWND w = dialog.Handle();
        ::ShowWindow(w, SW_SHOW);
        EXPECT_EQ(TextOf(::GetDlgItem(w, 201)), c.title);
        // IsWindowVisible is also false for a child of a hidden parent, so the dialog has to be
        // shown before its buttons are checked.
        EXPECT_EQ(::IsWindowVisible(Button(w, 6)) != 0, c.yes) << c.title;
        EXPECT_EQ(::IsWindowVisible(Button(w, 14)) != 0, c.yesToAll) << c.title;
        // The refusing button keeps the id IDCANCEL under both captions.
        EXPECT_EQ(TextOf(Button(w, IDCANCEL)), c.cancel);
    }
}

TEST(Win32ErrorDialog, ButtonsAnswerTheirResults) {
    // The first pair is spelled out so that the list's element type can be deduced; the other two
    // convert to it.
    for (const auto& [id, result] : {std::pair{6, 6}, {14, 14}, {IDCANCEL, 2}}) {
        win32::TNErrorDlg dialog(TErrorDlgContent::One({"", "a", "", true, true}));
        EXPECT_EQ(ShowAndPress(dialog, id), result) << id;
    }
}

TEST(Win32ErrorDialog, EachStateOfTheDetailsKeepsItsHeight) {
    win32::TNErrorDlg dialog(TErrorDlgContent::One({"", "a", "подробности", false, false}));
    const HWND w = dialog.Handle();
    ::ShowWindow(w, SW_SHOW);
    const int collapsed = Height(w);
    dialog.btnDetailsClick();
    ASSERT_TRUE(dialog.DetailsShown());
    EXPECT_EQ(TextOf(Button(w, 206)), ">>");
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(w, 204))) << "the extra information's page";
    RECT r;
    ::GetWindowRect(w, &r);
    // The 40 pixels make this height differ from the one the dialog chose itself, so reopening at
    // the default height would fail the last check. With 300 after the first click, the third must
    // give 340.
    const int resized = Height(w) + 40;
    ::SetWindowPos(w, nullptr, 0, 0, r.right - r.left, resized, SWP_NOMOVE | SWP_NOZORDER);
    dialog.btnDetailsClick();
    EXPECT_EQ(Height(w), collapsed);
    // The caption follows the state: ">>" while the details are shown, "<<" while they are hidden.
    EXPECT_EQ(TextOf(Button(w, 206)), "<<");
    dialog.btnDetailsClick();
    EXPECT_EQ(Height(w), resized);
}

TEST(Win32ErrorDialog, CtrlCCopiesMessagesAndExtraInformation) {
    win32::TNErrorDlg dialog(
        TErrorDlgContent::List({{"", "A", "X", false, false}, {"", "B", "", false, false}}));
    // Ctrl held, as this thread's keyboard state tells the dialog; C pressed.
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    // The high bit of a key's byte means that the key is down. The state belongs to a thread, so
    // it is set here, on the thread that runs ShowModal, and not in the one posting the key.
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    // Messages posted by one thread to another are taken in their order, so the copy is handled
    // before the click ends the dialog.
    std::thread user([&dialog] {
        for (int waited = 0; !::IsWindowVisible(dialog.Handle()) && waited < 30000; waited += 10)
            SleepMs(10);
        ::PostMessageW(Button(dialog.Handle(), IDCANCEL), WM_KEYDOWN, 'C', 1);
        ::PostMessageW(Button(dialog.Handle(), IDCANCEL), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(dialog.ShowModal(), 2);
    user.join();
    // Ctrl would otherwise stay down for whatever this thread runs next.
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    // All messages come first, each followed by two carriage returns, then the extra information
    // with a line end. The empty one of "B" adds nothing.
    EXPECT_EQ(ClipboardText(), "A\r\rB\r\rX\r\n");
}

// A click on a row opens an editor over it with the row's text, to select
// and copy a part of it; what is typed there goes with the editor, which Esc
// ends without ending the dialog.
TEST(Win32ErrorDialog, AClickedRowOpensAnEditorWhoseTextIsThrownAway) {
    win32::TNErrorDlg dialog(
        TErrorDlgContent::List({{"", "первая", "", true, false}, {"", "вторая", "", true, false}}));
    const HWND w = dialog.Handle();
    ::ShowWindow(w, SW_SHOW);
    const HWND list = ::GetDlgItem(w, 203);
    RECT row;
    // Index 1 is the second row. The rectangle is in the list's client coordinates, which the
    // mouse messages also use, so its middle needs no conversion.
    ASSERT_NE(::SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)), LB_ERR);
    const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(list, WM_LBUTTONUP, 0, at);
    const HWND editor = dialog.RowEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(::GetParent(editor), list);
    EXPECT_EQ(TextOf(editor), "вторая");
    ::SendMessageW(editor, WM_CHAR, L'x', 0);
    EXPECT_NE(TextOf(editor), "вторая") << "the editor takes typing";
    // The dialog's keyboard handling asks a control with WM_GETDLGCODE before it takes Esc for
    // itself.
    EXPECT_EQ(::SendMessageW(editor, WM_GETDLGCODE, VK_ESCAPE, 0) & DLGC_WANTALLKEYS,
              DLGC_WANTALLKEYS)
        << "Esc goes to the editor, not to the dialog";
    ::SendMessageW(editor, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(dialog.RowEditor(), nullptr);
    // The editor's window is destroyed, not just hidden.
    EXPECT_FALSE(::IsWindow(editor));
    // LB_GETTEXT is given no buffer size, so the row's text and its null must fit in these 64
    // characters.
    wchar_t text[64] = {};
    ::SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(Narrow(text), "вторая");
    EXPECT_TRUE(::IsWindowVisible(w));
}

namespace {

std::vector<std::string> TabCaptions(HWND tabs) {
    std::vector<std::string> captions;
    for (LRESULT i = 0; i < ::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0); ++i) {
        wchar_t text[64] = {};
        TCITEMW item{};
        // The mask asks for the caption alone; cchTextMax limits it to the buffer, null included.
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        ::SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        captions.push_back(Narrow(text));
    }
    return captions;
}

} // namespace

// The server's answer has a page of its own only in developer mode; chosen,
// it shows the answer.
TEST(Win32ErrorDialog, TheServersAnswerIsAPageInDeveloperModeOnly) {
    const std::string answer = "<ERROR><ERROR-LIST><E><MESSAGE><![CDATA[нет места]]></MESSAGE>"
                               "</E></ERROR-LIST></ERROR>";
    for (const bool developer : {false, true}) {
        // Declared before the dialog, the setting is in place when the dialog is built and
        // outlives it, then goes at the end of this pass.
        std::optional<ScopedEnv> mode;
        if (developer)
            mode.emplace("developer", "1");
        win32::TNErrorDlg dialog(TErrorDlgContent::One({answer, "", "подробности", false, false}));
        const HWND w = dialog.Handle();
        ::ShowWindow(w, SW_SHOW);
        dialog.btnDetailsClick();
        const HWND tabs = ::GetDlgItem(w, 202);
        std::vector<std::string> expected{"Ошибка", "Подробно"};
        if (developer)
            expected.push_back("Ответ сервера");
        EXPECT_EQ(TabCaptions(tabs), expected);
        if (!developer)
            continue;
        ::SendMessageW(tabs, TCM_SETCURSEL, 2, 0);
        // TCM_SETCURSEL does not notify the parent, so the test sends the notification that a
        // user's click would cause. The code is a negative number, hence the cast inside the
        // braces.
        NMHDR change{tabs, 202, static_cast<UINT>(TCN_SELCHANGE)};
        ::SendMessageW(w, WM_NOTIFY, 202, reinterpret_cast<LPARAM>(&change));
        const HWND response = ::GetDlgItem(w, 205);
        EXPECT_TRUE(::IsWindowVisible(response));
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(w, 204)));
        // Looking for one element leaves the page free to lay out the answer in its own way.
        EXPECT_NE(TextOf(response).find("<ERROR-LIST>"), std::string::npos) << TextOf(response);
    }
}
