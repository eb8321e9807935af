/*
 * Shows one or more errors in a modal dialog with a list of messages, plus pages for details and
 * the server's answer that stay hidden until asked for. ShowOne and ShowList create the dialog,
 * collect the errors in FContent and run it; the result is the code passed to done. FContent is
 * the source for rows, memos, title and buttons, and ShowContent refreshes them all from it. Init
 * empties that content, so it has to come before ShowError.
 */
#include "app/qt/QtErrorDialog.h"

#include "app/qt/CopyShortcut.h"
#include "app/qt/QtClipboard.h"
#include "app/qt/QtText.h"
#include "app/qt/QtWindows.h"

#include "lib/DeveloperMode.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace cu::qt {

namespace {

constexpr int kIconSize = 24;
// Item role under which a row keeps its flags, apart from the roles Qt uses itself.
constexpr int kFlagsRole = Qt::UserRole + 1;

// A warning triangle with an exclamation mark in the given colour.
QIcon WarningGlyph(const QColor& fill) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(12, 2);
    triangle.lineTo(23, 22);
    triangle.lineTo(1, 22);
    triangle.closeSubpath();
    painter.setPen(QPen(fill.darker(160), 1));
    painter.setBrush(fill);
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    // The mark is black only on a light fill. Lightness is the mean of the largest and smallest
    // channel: about 120 for the red (217 and 24) and 131 for the yellow (245 and 17), so both
    // icons get a white mark.
    painter.setBrush(fill.lightness() > 140 ? Qt::black : Qt::white);
    painter.drawRect(QRectF(11, 8, 2.2, 8));
    painter.drawEllipse(QRectF(10.9, 17.5, 2.4, 2.4));
    return QIcon(pixmap);
}

// Height a row needs for its text, wrapped at `width`, never below the icon.
int RowHeight(const QString& text, const QFont& font, int width) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setPlainText(text);
    // At least 1, because QTextDocument takes a width of -1 as no wrapping, and the caller's
    // subtraction can go below zero in a narrow tree.
    doc.setTextWidth(std::max(width, 1));
    // A text 15 pixels high gives 21 and is raised to 24 for the icon; one 48 pixels high gives
    // 54.
    return std::max(kIconSize, static_cast<int>(std::ceil(doc.size().height())) + 6);
}

// Multi-line rows of measured height; an editor lets the user select part of
// a message, and nothing typed there is kept.
class TRowDelegate : public QStyledItemDelegate {
public:
    explicit TRowDelegate(QTreeWidget* tree) : QStyledItemDelegate(tree), FTree(tree) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Width left for the text after the indentation, the icon and 8 pixels of spacing: 400 -
        // 20 - 24 - 8 = 348. FitTreeHeight repeats this formula, so the two must change together
        // or the fitted height no longer matches the rows.
        const int width = FTree->viewport()->width() - FTree->indentation() - kIconSize - 8;
        return {option.rect.width(),
                RowHeight(index.data(Qt::DisplayRole).toString(), option.font, width)};
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* editor = new QPlainTextEdit(parent);
        editor->setFrameShape(QFrame::NoFrame);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The cast relies on createEditor making a QPlainTextEdit.
        static_cast<QPlainTextEdit*>(editor)->setPlainText(index.data().toString());
    }
    // The base class would write the editor's text into the item here; the empty body keeps the
    // message as it was.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    // The tree is also the delegate's parent, so it outlives this pointer's use.
    QTreeWidget* FTree;
};

// Ctrl+A selects the whole text and goes no further.
class TSelectAllKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
                // The cast holds because MakeMemo installs this filter on a QPlainTextEdit and
                // nothing else does.
                static_cast<QPlainTextEdit*>(watched)->selectAll();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Fills the page with a read-only memo whose long lines scroll instead of wrapping. The page owns
// the memo, and the memo owns its key filter.
QPlainTextEdit* MakeMemo(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* memo = new QPlainTextEdit(page);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->installEventFilter(new TSelectAllKey(memo));
    layout->addWidget(memo);
    return memo;
}

// Sets the memo's lines the way a line list takes a text: CR LF, CR and LF
// each end a line, and a break at the very end opens no empty line.
void SetMemoText(QPlainTextEdit* memo, QString text) {
    // CR LF is joined before lone CRs are handled, or it would count as two breaks. "a\r\nb\r"
    // becomes "a\nb\n" and then "a\nb", two lines. Only one final break goes, so "a\n\n" keeps an
    // empty second line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    memo->setPlainText(text);
}

QPushButton* MakeButton(const QString& caption, int width, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setFixedSize(width, 23);
    // Buttons in a QDialog are auto-default, and a focused one would take over the Enter key;
    // UpdateButtons chooses the default instead.
    button->setAutoDefault(false);
    return button;
}

QRect ScreenArea(const QWidget* w) {
    // A widget without a screen is measured against the primary one.
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen->geometry();
}

} // namespace

// Builds the whole widget tree once; later calls only change texts, visibility and sizes. The
// member pointers refer to widgets owned by their Qt parents, so nothing here is deleted by hand.
TNErrorDlg::TNErrorDlg() : QDialog(nullptr) {
    // With CustomizeWindowHint the title bar gets just the parts listed, so there is no minimize
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(QApplication::font("QMessageBox"));
    setMinimumSize(400, 240);
    // AddErrorNode picks from these by the lowest flag bit: 0 is the red icon, 1 the yellow one.
    imgIcons = {WarningGlyph(QColor(0xd9, 0x1e, 0x18)), WarningGlyph(QColor(0xf5, 0xc2, 0x11))};

    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    panTitle = new QWidget(this);
    panTitle->setObjectName(QStringLiteral("panTitle"));
    panTitle->setFixedHeight(44);
    auto* titleLayout = new QHBoxLayout(panTitle);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    imgIcon = new QLabel(panTitle);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setFixedSize(40, 36);
    imgIcon->setAlignment(Qt::AlignCenter);
    titleLayout->addWidget(imgIcon);
    panTitleMsg = new QLabel(panTitle);
    panTitleMsg->setObjectName(QStringLiteral("panTitleMsg"));
    panTitleMsg->setContentsMargins(12, 0, 0, 0);
    panTitleMsg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLayout->addWidget(panTitleMsg, 1);
    formLayout->addWidget(panTitle);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    formLayout->addWidget(bevel);

    auto* pageHolder = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(pageHolder);
    pageLayout->setContentsMargins(4, 4, 4, 0);
    pgsData = new QTabWidget(pageHolder);
    pgsData->setObjectName(QStringLiteral("pgsData"));
    pgsData->tabBar()->setExpanding(false);
    pageLayout->addWidget(pgsData);
    formLayout->addWidget(pageHolder, 1);

    // Created without a parent; addTab below takes ownership, as it does for the other two pages.
    tabError = new QWidget;
    auto* errorLayout = new QVBoxLayout(tabError);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    trvData = new QTreeWidget(tabError);
    trvData->setObjectName(QStringLiteral("trvData"));
    trvData->setFrameShape(QFrame::NoFrame);
    trvData->setHeaderHidden(true);
    trvData->setColumnCount(1);
    trvData->setHeaderLabels({QStringLiteral("text")});
    trvData->header()->setStretchLastSection(true);
    trvData->setIconSize(QSize(kIconSize, kIconSize));
    trvData->setWordWrap(true);
    trvData->setUniformRowHeights(false);
    trvData->setRootIsDecorated(true);
    trvData->setTextElideMode(Qt::ElideNone);
    trvData->setItemDelegate(new TRowDelegate(trvData));
    // A click opens the editor, so the user can select and copy part of a message.
    trvData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Edit triggers are off, so this call is what opens the editor. It works only on rows flagged
    // editable, which AddErrorNode takes care of.
    connect(trvData, &QTreeWidget::itemClicked, trvData,
            [this](QTreeWidgetItem* item) { trvData->editItem(item, 0); });
    // Row heights follow the width the text wraps at.
    connect(trvData->header(), &QHeaderView::sectionResized, trvData,
            [this] { trvData->doItemsLayout(); });
    errorLayout->addWidget(trvData);
    pgsData->addTab(tabError, QStringLiteral("Ошибка"));

    tabDetails = new QWidget;
    edtAltMsg = MakeMemo(tabDetails);
    edtAltMsg->setObjectName(QStringLiteral("edtAltMsg"));
    pgsData->addTab(tabDetails, QStringLiteral("Подробно"));

    tabResponse = new QWidget;
    edtResponse = MakeMemo(tabResponse);
    edtResponse->setObjectName(QStringLiteral("edtResponse"));
    pgsData->addTab(tabResponse, QStringLiteral("Ответ сервера"));

    panButons = new QWidget(this);
    panButons->setObjectName(QStringLiteral("panButons"));
    panButons->setFixedHeight(35);
    auto* buttonLayout = new QHBoxLayout(panButons);
    buttonLayout->setContentsMargins(6, 6, 6, 6);
    buttonLayout->setSpacing(6);
    btnDetails = MakeButton(QStringLiteral("<<"), 59, panButons);
    btnYes = MakeButton(QStringLiteral("Да"), 90, panButons);
    btnYesToAll = MakeButton(QStringLiteral("Да для всех"), 90, panButons);
    btnCancel = MakeButton(QStringLiteral("Нет"), 90, panButons);
    buttonLayout->addWidget(btnDetails);
    buttonLayout->addStretch(1);
    buttonLayout->addWidget(btnYes);
    buttonLayout->addWidget(btnYesToAll);
    buttonLayout->addWidget(btnCancel);
    formLayout->addWidget(panButons);

    connect(btnDetails, &QPushButton::clicked, this, &TNErrorDlg::btnDetailsClick);
    connect(btnYes, &QPushButton::clicked, this, [this] { done(ErrorDlgYes); });
    // Each of these three buttons ends exec with its own code, which ShowOne and ShowList return
    // unchanged.
    connect(btnYesToAll, &QPushButton::clicked, this, [this] { done(ErrorDlgYesToAll); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(ErrorDlgNo); });

    actCopyInfo = new QAction(QStringLiteral("Копировать в буфер обмена"), this);
    actCopyInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    actCopyInfo->setShortcutContext(Qt::WindowShortcut);
    connect(actCopyInfo, &QAction::triggered, this, &TNErrorDlg::actCopyInfoExecute);
    addAction(actCopyInfo);
    // The tree and the memos handle Ctrl+C themselves and would copy just their own selection, so
    // the shortcut alone is not enough.
    PreviewCopyKey(actCopyInfo, {this, trvData, edtAltMsg, edtResponse});

    const QRect area = ScreenArea(this);
    // A third of the screen each way: 1920 by 1080 gives 640 by 360. On 1024 by 600 the result,
    // 341 by 200, is raised to the minimum of 400 by 240.
    resize(area.width() / 3, area.height() / 3);
    CenterOnScreen(this);
}

// Returns the dialog to an empty, collapsed state, ready for ShowError.
void TNErrorDlg::Init() {
    FContent = {};
    setWindowTitle(ApplicationTitle());
    trvData->clear();
    edtAltMsg->clear();
    edtResponse->clear();
    UpdateTitle();
    HideDetails();
    // Slot 0 holds the collapsed height and slot 1 the expanded one. They are set after
    // HideDetails, because that call stores the current height in slot 1 and would overwrite the
    // starting value. Zero means no collapsed height is known yet.
    FDetails_H[0] = 0;
    FDetails_H[1] = ScreenArea(this).height() / 3;
}

void TNErrorDlg::Init(const std::string& AResponseData, const std::string& AMessage,
                      const std::string& AExInfo, bool ACanIgnore, bool ACanIgnoreAll) {
    Init();
    // Replaces the content with this single error, whereas ShowError adds to what is there.
    FContent = TErrorDlgContent::One({AResponseData, AMessage, AExInfo, ACanIgnore, ACanIgnoreAll});
    ShowContent();
}

void TNErrorDlg::ShowError(const TNErrorDlgError& E) {
    FContent.Add(E);
    ShowContent();
}

// The rows, memos, title and buttons as the shared content has them now.
void TNErrorDlg::ShowContent() {
    // The rows are rebuilt from the full content each time; without clearing, a second ShowError
    // would list the first error twice.
    trvData->clear();
    AddErrorRows(FContent.Rows);
    SetMemoText(edtAltMsg, QStr(FContent.AltMsg));
    // The answer goes in directly, without the line-break handling of SetMemoText.
    edtResponse->setPlainText(QStr(FContent.Response));
    UpdateTitle();
    UpdateButtons();
}

void TNErrorDlg::UpdateTitle() {
    // The qualified name reaches the TNErrorDlg of the outer namespace; unqualified, it would mean
    // this dialog.
    panTitleMsg->setText(QStr(cu::TNErrorDlg::Title(FContent.CanIgnore)));
    imgIcon->setPixmap(
        SystemIconPixmap(FContent.CanIgnore ? QMessageBox::Question : QMessageBox::Critical, 32));
}

// An ignorable error offers yes and no, with yes on Enter, and yes to all only if the content
// allows that too. Otherwise btnCancel remains as the single OK button, and it still ends the
// dialog with ErrorDlgNo.
void TNErrorDlg::UpdateButtons() {
    btnYes->setVisible(FContent.CanIgnore);
    btnYesToAll->setVisible(FContent.CanIgnore && FContent.CanIgnoreAll);
    btnCancel->setText(FContent.CanIgnore ? QStringLiteral("Нет") : QStringLiteral("OK"));
    btnYes->setDefault(FContent.CanIgnore);
    btnCancel->setDefault(!FContent.CanIgnore);
}

void TNErrorDlg::AddErrorNode(const QString& Text, int Flags) {
    auto* item = new QTreeWidgetItem(trvData, {Text});
    item->setData(0, kFlagsRole, Flags);
    // Only bit 0 counts, which also keeps the index within the two icons: flags of 2 give icon 0,
    // flags of 3 icon 1.
    item->setIcon(0, imgIcons[Flags & 1]);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void TNErrorDlg::AddErrorRows(const std::vector<TErrorDlgRow>& rows) {
    // Painting is held back while rows are added, so the tree redraws once at the end.
    trvData->setUpdatesEnabled(false);
    for (const TErrorDlgRow& row : rows)
        AddErrorNode(QStr(row.Msg), row.Flags);
    trvData->setUpdatesEnabled(true);
}

bool TNErrorDlg::DetailsShown() const {
    // The tab bar's hidden flag is the only record of this state. Unlike isVisible, isHidden gives
    // the right answer even before the dialog itself is shown.
    return !pgsData->tabBar()->isHidden();
}

void TNErrorDlg::HideDetails() {
    // Collapsed: the error page alone, shown without tabs.
    pgsData->setCurrentWidget(tabError);
    pgsData->tabBar()->hide();
    btnDetails->setText(QStringLiteral("<<"));
    SetDetailsHeight(false);
}

void TNErrorDlg::ShowDetails() {
    // A page gets a tab only if its memo has text, and the server's answer also needs developer
    // mode. Without details the error page stays in front.
    const bool details = !edtAltMsg->toPlainText().isEmpty();
    const bool response = IsDeveloperMode() && !edtResponse->toPlainText().isEmpty();
    pgsData->setTabVisible(pgsData->indexOf(tabError), true);
    pgsData->setTabVisible(pgsData->indexOf(tabDetails), details);
    pgsData->setTabVisible(pgsData->indexOf(tabResponse), response);
    pgsData->tabBar()->show();
    pgsData->setCurrentWidget(details ? tabDetails : tabError);
    btnDetails->setText(QStringLiteral(">>"));
    SetDetailsHeight(true);
    QWidget* page = pgsData->currentWidget();
    // The focus chain runs through the whole window, so the next widget is used only if it lies
    // inside the page.
    if (QWidget* first = page->nextInFocusChain(); first && page->isAncestorOf(first))
        first->setFocus();
}

void TNErrorDlg::btnDetailsClick() {
    if (DetailsShown())
        HideDetails();
    else
        ShowDetails();
}

// Saves the height of the state being left and applies the one saved for the state being entered.
// Expanding at 250 stores 250 in slot 0 and resizes to slot 1, say 360. If the user drags that to
// 500, collapsing stores 500 in slot 1 and goes back to 250. A slot of 0 leaves the height alone.
void TNErrorDlg::SetDetailsHeight(bool Expanded) {
    FDetails_H[Expanded ? 0 : 1] = height();
    if (const int h = FDetails_H[Expanded ? 1 : 0]; h > 0)
        resize(width(), h);
    move(x(), (ScreenArea(this).height() - frameGeometry().height()) / 2);
}

// Takes away empty space below the rows and never enlarges the dialog. The layout is activated
// first so that the viewport has its real size when measured.
void TNErrorDlg::FitTreeHeight() {
    if (layout())
        layout()->activate();
    const int wrapWidth = trvData->viewport()->width() - trvData->indentation() - kIconSize - 8;
    int sum = 0;
    for (int i = 0; i < trvData->topLevelItemCount(); ++i)
        sum += RowHeight(trvData->topLevelItem(i)->text(0), trvData->font(), wrapWidth);
    // Room is kept for at least three lines of text. Two rows of 24 need 54; in a viewport of 300
    // that leaves an excess of 246, and a dialog 360 high would shrink to 114 but stops at its
    // minimum of 240.
    const int needed = std::max(sum + 6, 3 * QFontMetrics(font()).height());
    const int excess = trvData->viewport()->height() - needed;
    if (excess > 0)
        resize(width(), std::max(minimumHeight(), height() - excess));
}

void TNErrorDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done on showing, when the content is filled in; the collapsed height saved later by
    // SetDetailsHeight is therefore the fitted one.
    FitTreeHeight();
}

QString TNErrorDlg::ErrorsText() const {
    return QStr(FContent.ErrorsText());
}

QString TNErrorDlg::CopyText() const {
    return QStr(FContent.CopyText());
}

void TNErrorDlg::actCopyInfoExecute() {
    // Copies the text composed by FContent, so a selection in the tree or a memo makes no
    // difference.
    TNClipboard::SetText(CopyText());
}

void TNErrorDlg::closeEvent(QCloseEvent* event) {
    // Closing the window counts as no, also when the only button reads OK.
    done(ErrorDlgNo);
    event->accept();
}

void TNErrorDlg::reject() {
    // Escape arrives here; the base version would end with QDialog's Rejected code instead of
    // ErrorDlgNo.
    done(ErrorDlgNo);
}

int TNErrorDlg::ShowOne(const TNErrorDlgError& E) {
    TNErrorDlg dlg;
    // HasIgnoreParams becomes the permission for yes to all, which takes effect only together with
    // Ignorable.
    dlg.Init(E.ResponseData, E.Message, E.ExInfo, E.Ignorable, E.HasIgnoreParams);
    return dlg.exec();
}

int TNErrorDlg::ShowList(const std::vector<TNErrorDlgError>& ErrorList) {
    // An empty list opens no window and has a code of its own, so the caller can tell it from an
    // answer.
    if (ErrorList.empty())
        return ErrorDlgNothing;
    TNErrorDlg dlg;
    dlg.Init();
    // The errors gather in one content, so the user answers once for the whole list.
    for (const TNErrorDlgError& E : ErrorList)
        dlg.ShowError(E);
    return dlg.exec();
}

} // namespace cu::qt
