/*
 * Builds and sizes a message box that shows either a row of answer buttons or, in the information
 * layout, OK and a button that unfolds a detail text. ShowDlg constructs the dialog, calls Init
 * and runs it modally. Init's steps depend on each other, since later ones use the width and
 * heights that earlier ones set. Size limits are set only after the first display; each fold or
 * unfold lifts them, resizes and sets them again.
 */
#include "app/qt/QtMessageDialog.h"

#include "app/qt/CopyShortcut.h"
#include "app/qt/QtClipboard.h"
#include "app/qt/QtText.h"
#include "app/qt/QtWindows.h"

#include "lib/StringUtils.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace cu::qt {

namespace {

// Pixel sizes that do not go through Scale. kTopHeight is the least height of the top panel;
// LayoutMessage raises it for longer messages.
constexpr int kTopHeight = 60;
constexpr int kButtonsHeight = 27;
constexpr int kInfoHeight = 102;
constexpr int kIconWidth = 42;
constexpr int kInfoBtnsWidth = 75;
constexpr int kMsgMargin = 4;
constexpr int kInfoMargin = 6;
constexpr int kDocMargin = 2;

// Leading and trailing blanks and control characters go.
QString TrimText(const QString& text) {
    return QStr(Trim(StdStr(text)));
}

QTextEdit* MakeMemo(QWidget* parent) {
    auto* memo = new QTextEdit(parent);
    memo->setReadOnly(true);
    memo->setAcceptRichText(false);
    // Mouse selection only: a read-only text shows no blinking caret.
    memo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    memo->setCursorWidth(0);
    memo->document()->setDocumentMargin(kDocMargin);
    return memo;
}

// Lays the text out in a throwaway document without margins, so callers add kDocMargin themselves.
// A wrapWidth of -1 turns wrapping off. The returned width is what the lines need and can be less
// than wrapWidth.
QSizeF MeasureText(const QString& text, const QFont& font, qreal wrapWidth) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setPlainText(text);
    doc.setTextWidth(wrapWidth);
    return {doc.idealWidth(), doc.size().height()};
}

} // namespace

TMsgDlg::TMsgDlg(TMsgDlgType dlgType, const QString& msg, const QString& info,
                 TMsgDlgButtons buttons)
    : QDialog(nullptr), FMsg(msg), FInfo(info), FDlgType(dlgType), FBtns(buttons) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(kTopHeight);
    auto* topLayout = new QHBoxLayout(pnlTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);

    pnlIcon = new QWidget(pnlTop);
    pnlIcon->setObjectName(QStringLiteral("pnlIcon"));
    auto* iconLayout = new QVBoxLayout(pnlIcon);
    imgIcon = new QLabel(pnlIcon);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setFixedSize(32, 32);
    iconLayout->addWidget(imgIcon, 0, Qt::AlignCenter);
    topLayout->addWidget(pnlIcon);

    pnlMsg = new QWidget(pnlTop);
    pnlMsg->setObjectName(QStringLiteral("pnlMsg"));
    auto* msgLayout = new QVBoxLayout(pnlMsg);
    msgLayout->setContentsMargins(kMsgMargin, kMsgMargin, kMsgMargin, kMsgMargin);
    memMsg = MakeMemo(pnlMsg);
    memMsg->setObjectName(QStringLiteral("memMsg"));
    memMsg->setFrameShape(QFrame::NoFrame);
    memMsg->setFocusPolicy(Qt::NoFocus);
    memMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette msgPalette = memMsg->palette();
    // Painted in the window's colour, the frameless memo looks like a label while its text can
    // still be selected.
    msgPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    memMsg->setPalette(msgPalette);
    msgLayout->addWidget(memMsg);
    topLayout->addWidget(pnlMsg, 1);

    pnlInfoBtns = new QWidget(pnlTop);
    pnlInfoBtns->setObjectName(QStringLiteral("pnlInfoBtns"));
    pnlInfoBtns->setFixedWidth(kInfoBtnsWidth);
    btnOk = new QPushButton(QStringLiteral("OK"), pnlInfoBtns);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(6, 6, 64, 22);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    btnInfo = new QPushButton(pnlInfoBtns);
    btnInfo->setObjectName(QStringLiteral("btnInfo"));
    btnInfo->setGeometry(6, 34, 64, 22);
    topLayout->addWidget(pnlInfoBtns);
    formLayout->addWidget(pnlTop);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(kButtonsHeight);
    formLayout->addWidget(pnlButtons);

    pnlInfo = new QWidget(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    auto* infoLayout = new QVBoxLayout(pnlInfo);
    infoLayout->setContentsMargins(kInfoMargin, kInfoMargin, kInfoMargin, kInfoMargin);
    memInfo = MakeMemo(pnlInfo);
    memInfo->setObjectName(QStringLiteral("memInfo"));
    memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    infoLayout->addWidget(memInfo);
    formLayout->addWidget(pnlInfo, 1);
    // Takes the spare height while pnlInfo is hidden, so the fixed panels stay at the top.
    formLayout->addStretch(0);

    actShowInfo = new QAction(QStringLiteral(">>"), this);
    connect(actShowInfo, &QAction::triggered, this, &TMsgDlg::actShowInfoExecute);
    actHideInfo = new QAction(QStringLiteral("<<"), this);
    connect(actHideInfo, &QAction::triggered, this, &TMsgDlg::actHideInfoExecute);
    actCopyInfo = new QAction(this);
    actCopyInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    actCopyInfo->setShortcutContext(Qt::WindowShortcut);
    connect(actCopyInfo, &QAction::triggered, this, &TMsgDlg::actCopyInfoExecute);
    addAction(actCopyInfo);
    PreviewCopyKey(actCopyInfo, {this, memMsg, memInfo});
    // One button serves both actions; its "action" property says which of them the next click
    // triggers.
    connect(btnInfo, &QPushButton::clicked, this, [this] {
        if (btnInfo->property("action").value<QAction*>() == actHideInfo)
            actHideInfo->trigger();
        else
            actShowInfo->trigger();
    });
    BindInfoButton(actShowInfo);

    // The width is a starting value that stands when the message is empty and LayoutMessage
    // returns early; UpdateHeight replaces the height.
    resize(429, 188);
}

bool TMsgDlg::InformationLayout() const {
    return cu::TMsgDlg::InformationLayout(FDlgType, StdStr(FInfo), FBtns);
}

int TMsgDlg::Scale(int n) const {
    // The design is measured at 120 pixels per inch.
    return n * logicalDpiX() / 120;
}

void TMsgDlg::BindInfoButton(QAction* action) {
    btnInfo->setProperty("action", QVariant::fromValue(action));
    btnInfo->setText(action->text());
    // Whichever action is bound, actShowInfo carries the enabled state, which is off when there is
    // no detail text.
    btnInfo->setEnabled(actShowInfo->isEnabled());
}

bool TMsgDlg::Init() {
    const bool infoLayout = InformationLayout();
    setFont(QApplication::font("QMessageBox"));

    pnlInfo->hide();
    pnlInfoBtns->setVisible(infoLayout);
    if (infoLayout) {
        btnOk->setDefault(true);
        btnOk->setFocus();
    }
    pnlButtons->setVisible(FBtns != 0 && !infoLayout);
    pnlIcon->setFixedWidth(kIconWidth);

    // LayoutMessage goes first: it sets the window width to which LayoutDetails wraps its text,
    // and the top panel's height that limits the details.
    LayoutMessage();
    LayoutDetails();
    // isHidden() reports the panel's own setting; isVisible() would be false here because the
    // dialog is not on screen yet.
    if (!pnlButtons->isHidden())
        MakeButtons();
    actShowInfo->setEnabled(!FInfo.isEmpty());
    // The button copies the enabled state instead of following the action, so it has to be bound
    // again after the change.
    BindInfoButton(actShowInfo);
    UpdateHeight();

    const QMessageBox::Icon icon = TypeIcon(FDlgType);
    imgIcon->setPixmap(SystemIconPixmap(icon, 32));
    // At 120 pixels per inch the margin is 10, which leaves 42 - 10 = 32 pixels, just the icon's
    // width.
    pnlIcon->layout()->setContentsMargins(2 * Scale(5), 0, 0, 0);

    setWindowTitle(ApplicationTitle());
    CenterOnScreen(this);
    if (icon != QMessageBox::NoIcon)
        QApplication::beep();
    return true;
}

void TMsgDlg::LayoutMessage() {
    // The prepared text replaces the original, so Ctrl+C later copies the message as shown.
    FMsg = QStr(cu::TMsgDlg::PrepareMessage(FDlgType, StdStr(FMsg)));
    if (FMsg.isEmpty())
        return;
    memMsg->setPlainText(FMsg);

    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Everything beside the text: 42 + 75 + 8 + 4 = 129 in the information layout, 54 without its
    // button column.
    const int nonMsgWidth =
        kIconWidth + (InformationLayout() ? kInfoBtnsWidth : 0) + 2 * kMsgMargin + 2 * kDocMargin;
    const int frameHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The text may widen the window to about half the screen: at 1920 pixels and 54 beside the
    // text, maxW is 906.
    const int maxW = screen->geometry().width() / 2 - nonMsgWidth;
    const int maxH = screen->availableGeometry().height() / 3 -
                     (pnlButtons->isHidden() ? 0 : kButtonsHeight) - frameHeight - 10;
    const int memoClientHeight = kTopHeight - 2 * kMsgMargin - 2 * kDocMargin;

    const QSizeF natural = MeasureText(FMsg, memMsg->font(), -1);
    const int textW = static_cast<int>(std::ceil(natural.width()));
    const int textH = static_cast<int>(std::ceil(natural.height()));
    // A message that fits unwrapped into the 48 pixels of the memo is centred both ways. For a
    // text 16 high, top is (60 - 16) / 2 - 2 = 20; the 2 is the margin the document adds itself.
    if (textW < maxW && textH < memoClientHeight) {
        resize(textW + nonMsgWidth + 1, height());
        const int top = std::max(0, (kTopHeight - textH) / 2 - kDocMargin);
        pnlMsg->layout()->setContentsMargins(kMsgMargin, top, kMsgMargin, 0);
        QTextOption option = memMsg->document()->defaultTextOption();
        option.setAlignment(Qt::AlignHCenter);
        memMsg->document()->setDefaultTextOption(option);
        return;
    }

    const QSizeF wrapped = MeasureText(FMsg, memMsg->font(), maxW);
    int w = static_cast<int>(std::ceil(wrapped.width()));
    int h = static_cast<int>(std::ceil(wrapped.height()));
    // Text beyond the height limit scrolls. The bar's width is added to the window so that it does
    // not take room from the wrapped lines.
    if (h > maxH) {
        h = maxH;
        memMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        w += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }
    resize(w + nonMsgWidth + 10, height());
    if (h > memoClientHeight)
        pnlTop->setFixedHeight(kTopHeight + h - memoClientHeight);
}

void TMsgDlg::LayoutDetails() {
    if (FInfo.isEmpty())
        return;
    memInfo->setPlainText(FInfo);
    const int memoWidth = width() - 2 * kInfoMargin - 2 * memInfo->frameWidth() - 2 * kDocMargin -
                          style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The lower bound of 1 keeps the wrap width from going negative, which would turn wrapping off
    // and give too small a height.
    const int textH = static_cast<int>(
        std::ceil(MeasureText(FInfo, memInfo->font(), std::max(memoWidth, 1)).height()));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int frameHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int others =
        pnlTop->height() + (pnlButtons->isHidden() ? 0 : kButtonsHeight) + frameHeight;
    const int fits = 2 * kInfoMargin + 2 * memInfo->frameWidth() + 2 * kDocMargin + textH + 10;
    // Takes the smaller of what the text needs and what is left of a third of the screen. With
    // 1050 available, a top panel of 60, a title bar of 30 and no button row, the limit is 350 -
    // 90 - 10 = 250.
    FInfoHeight = std::min(fits, screen->availableGeometry().height() / 3 - others - 10);
}

void TMsgDlg::MakeButtons() {
    const int buttonHeight = kButtonsHeight - Scale(8);
    const int top = (kButtonsHeight - buttonHeight) / 2;
    const int gap = Scale(10);
    const int padding = 2 * style()->pixelMetric(QStyle::PM_ButtonMargin);
    int rowWidth = 0;
    // Walks the button kinds by number, so the row follows their order in the enumeration,
    // whatever the caller's mask looks like.
    for (uint32_t kind = mbYes; kind <= mbClose; ++kind) {
        if ((FBtns & Btn(TMsgDlgBtn(kind))) == 0)
            continue;
        const TMsgDlgButtonInfo info = MsgDlgButton(TMsgDlgBtn(kind));
        auto* button = new QPushButton(QString::fromUtf8(info.Caption), pnlButtons);
        button->setObjectName(QStringLiteral("btn%1").arg(kind));
        button->setProperty("modalResult", info.Result);
        // reject() reads this property to find the button that answers Esc.
        button->setProperty("kind", kind);
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        button->setGeometry(0, top, std::max(Scale(70), textWidth + Scale(10) + padding),
                            buttonHeight);
        if (kind == mbYes || kind == mbOK)
            button->setDefault(true);
        const int result = info.Result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        // The gap counts from the second button on; the check must come before push_back.
        rowWidth += (Buttons.empty() ? 0 : gap) + button->width();
        Buttons.push_back(button);
    }
    // A window narrower than its own button row would cut buttons off.
    if (rowWidth + 2 * gap > width())
        resize(rowWidth + 2 * gap, height());
    // In a window 429 wide, two buttons of 56 with a gap of 8 make a row of 120 and start at x =
    // 154 and 218.
    int x = (width() - rowWidth) / 2;
    for (QPushButton* button : Buttons) {
        button->move(x, top);
        x += button->width() + gap;
    }
    if (!Buttons.empty())
        Buttons.front()->setFocus();
}

void TMsgDlg::UpdateHeight() {
    const int h = pnlTop->height() + (pnlButtons->isHidden() ? 0 : kButtonsHeight) +
                  (pnlInfo->isHidden() ? 0 : FInfoHeight);
    resize(width(), h);
}

// Must run before a resize: the limits left by setFixedSize would hold the window at its old size.
void TMsgDlg::ClearSizeLimits() {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TMsgDlg::SetSizeLimits() {
    if (!InformationLayout()) {
        // A single border: the window keeps the size it was given.
        setFixedSize(size());
        return;
    }
    // Starts from a fixed size and then frees the width upwards from FInitWidth. The height stays
    // fixed while the details are folded.
    setFixedSize(size());
    setMaximumWidth(QWIDGETSIZE_MAX);
    setMinimumWidth(FInitWidth);
    if (!pnlInfo->isHidden()) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        // Half of the details, but no more than 100 pixels, must stay in view: with FInfoHeight
        // 250 and a top panel of 60 the minimum is 160.
        setMinimumHeight(std::min(FInfoHeight / 2, 100) + pnlTop->height());
    }
}

void TMsgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!FShownOnce) {
        FShownOnce = true;
        // Runs once the modal display has started, as a posted message would.
        QTimer::singleShot(0, this, &TMsgDlg::AfterShown);
    }
}

void TMsgDlg::AfterShown() {
    ClearSizeLimits();
    UpdateHeight();
    // Taken before SetSizeLimits, which uses it as the smallest width in the information layout.
    FInitWidth = width();
    SetSizeLimits();
}

void TMsgDlg::actShowInfoExecute() {
    // The panel is shown first because UpdateHeight counts FInfoHeight only when pnlInfo is not
    // hidden.
    pnlInfo->show();
    BindInfoButton(actHideInfo);
    ClearSizeLimits();
    UpdateHeight();
    SetSizeLimits();
}

void TMsgDlg::actHideInfoExecute() {
    pnlInfo->hide();
    BindInfoButton(actShowInfo);
    ClearSizeLimits();
    UpdateHeight();
    SetSizeLimits();
}

void TMsgDlg::actCopyInfoExecute() {
    // Trimming also removes the line break that would be left at the end when there is no detail
    // text.
    TNClipboard::SetText(TrimText(FMsg + QStringLiteral("\r\n") + FInfo));
}

void TMsgDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMsgDlg::closeEvent(QCloseEvent* event) {
    // The close box answers 2 directly, without the search for an "Отмена" button that reject()
    // makes for Esc.
    done(2);
    event->accept();
}

void TMsgDlg::reject() {
    // An "Отмена" button takes Esc and answers with its own result.
    for (QPushButton* button : Buttons)
        if (button->property("kind").toUInt() == mbAbort) {
            button->click();
            return;
        }
    done(2);
}

int TMsgDlg::ShowDlg(TMsgDlgType dlgType, const QString& msg, const QString& info,
                     TMsgDlgButtons buttons) {
    TMsgDlg dlg(dlgType, msg, info, buttons);
    if (!dlg.Init())
        return 0;
    // Blocks until answered and returns the value given to done(): a button's own result, 1 for
    // btnOk, or 2 for a dismissed box.
    return dlg.exec();
}

} // namespace cu::qt
