#include "ui/form1_layout.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "job/job_schema.h"

namespace qm::ui {

namespace {

// Arrangement in pixels (15 twips each). Two columns of 520 (7800 twips) with a margin of 8
// (120 twips) around and between them.
constexpr int kMargin = 8;
constexpr int kColumnWidth = 520;
constexpr int kLeftX = kMargin;
constexpr int kRightX = kMargin + kColumnWidth + kMargin;
// The three button rows at the foot of the window; the start button and the progress bar
// stand level with the second and third row.
constexpr int kRowHeight = 30;
constexpr int kRowGap = 4;
constexpr int kRow3Y = Form1Layout::kClientHeight - kMargin - kRowHeight;
constexpr int kRow2Y = kRow3Y - kRowGap - kRowHeight;
constexpr int kRow1Y = kRow2Y - kRowGap - kRowHeight;
constexpr int kButtonWidth = (kColumnWidth - kRowGap) / 2;
// Right column, bottom up from the start button.
constexpr int kFrame8Height = 54;
constexpr int kFrame8Y = kRow2Y - kRowGap - kFrame8Height;
constexpr int kFrame7Height = 78;
constexpr int kFrame7Y = kFrame8Y - kRowGap - kFrame7Height;
constexpr int kTabHeight = kFrame7Y - kRowGap - kMargin;
// A slot's text box is 1425 twips high.
constexpr int kSlotTextHeight = 95;
constexpr int kInnerControlHeight = 24;

constexpr const char* kListToolTip =
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.";

// One tab page per header/footer slot, in tab order (the order of the slots): the design
// numbers of the page's frame and labels. Its text, options and boxes are the schema's.
struct PageDesign {
    int frame;
    int styleLabel;
    int sizeLabel;
};
constexpr std::array<PageDesign, job::kSlots.size()> kPages = {{
    {1, 1, 2},
    {3, 15, 14},
    {4, 6, 5},
    {2, 12, 11},
    {5, 9, 8},
    {6, 18, 17},
}};

// The six page tabs share the column's width. The style's own padding around a caption would
// push the last tab out of view, so it is narrowed, and what is left of the width is shared
// equally among the tabs.
constexpr int kTabPadding = 12;

class TabBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) return kTabPadding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

class SlotTabBar : public QTabBar {
public:
    SlotTabBar(int width, QWidget* parent) : QTabBar(parent), width_(width) {
        auto* style = new TabBarStyle;
        style->setParent(this);
        setStyle(style);
        setElideMode(Qt::ElideNone);
        setUsesScrollButtons(false);
        setExpanding(false);
    }

protected:
    QSize tabSizeHint(int index) const override {
        QSize hint = QTabBar::tabSizeHint(index);
        const QFontMetrics metrics(font());
        int natural = 0;
        for (int i = 0; i < count(); ++i) natural += metrics.horizontalAdvance(tabText(i)) + kTabPadding;
        const int spare = std::max(0, width_ - natural);
        const int share = spare / count() + (index < spare % count() ? 1 : 0);
        hint.setWidth(metrics.horizontalAdvance(tabText(index)) + kTabPadding + share);
        return hint;
    }

private:
    int width_;
};

class TabControl : public QTabWidget {
public:
    TabControl(int width, QWidget* parent) : QTabWidget(parent) { setTabBar(new SlotTabBar(width, this)); }
};

template <typename T, std::size_t N>
T* byNumber(const std::array<T*, N>& controls, int n) {
    return n >= 0 && static_cast<std::size_t>(n) < N ? controls[static_cast<std::size_t>(n)] : nullptr;
}

QString designName(const char* kind, int n) { return QString::fromLatin1(kind) + QString::number(n); }

QFont textFont() {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSizeF(9);
    return font;
}

QFont buttonFont() {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSizeF(11.25);
    return font;
}

}  // namespace

// A slot's frame, which shows the name of the slot's picture on the right of its caption line.
// The frame's layout does not place the name: it stands where no control is, and showing it
// moves nothing.
class SlotFrame : public QGroupBox {
public:
    SlotFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
        picture_ = new QLabel(this);
        picture_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont plain = picture_->font();
        plain.setBold(false);
        picture_->setFont(plain);
        picture_->hide();
    }

    QLabel* pictureLabel() const { return picture_; }
    const QString& path() const { return path_; }
    void setPath(const QString& path) {
        path_ = path;
        place();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QGroupBox::resizeEvent(event);
        place();
    }

private:
    // From past the caption to the frame's right margin; a name too long for that is cut in
    // the middle, so its start and its extension stay.
    void place() {
        if (path_.isEmpty()) {
            picture_->clear();
            picture_->setToolTip({});
            picture_->hide();
            return;
        }
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const QRect caption = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        constexpr int kGap = 24, kRightMargin = 10;
        const int left = caption.right() + 1 + kGap;
        const int width = std::max(0, this->width() - kRightMargin - left);
        const int height = std::max(caption.bottom() + 1, picture_->fontMetrics().height());
        const QString text = QStringLiteral("Picture: ") + QFileInfo(path_).fileName();
        picture_->setText(picture_->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
        picture_->setToolTip(QDir::toNativeSeparators(path_));
        picture_->setGeometry(left, 0, width, height);
        picture_->show();
    }

    QLabel* picture_ = nullptr;
    QString path_;
};

Form1Layout::Form1Layout(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(textFont());

    // White window; frames, labels and option buttons take it over.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    // The controls keep their fixed places on a client area of the layout's size. A screen
    // too small for it (a small display, or a large scale factor) gets a smaller window that
    // scrolls over the client area; the window never grows past it (and the one scroll bar).
    client_ = new QWidget;
    client_->setFixedSize(kClientWidth, kClientHeight);
    client_->setAutoFillBackground(true);
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setWidget(client_);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(scrollArea_);
    buildMenuBar();
    windowLayout->setMenuBar(menuBar_);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    buildLeftColumn();
    buildRightColumn();
    setTabOrders();
    fitToScreen();
}

void Form1Layout::buildMenuBar() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MenuBar"));
    QMenu* workbooks = menuBar_->addMenu(QStringLiteral("&Workbooks"));
    workbooks->setObjectName(QStringLiteral("mnuWorkbooks"));
    showListingItem_ = workbooks->addAction(QStringLiteral("Show Current &Headers and Footers..."));
    showListingItem_->setObjectName(QStringLiteral("mnuShowListing"));
    previewRunItem_ = workbooks->addAction(QStringLiteral("&Preview Run..."));
    previewRunItem_->setObjectName(QStringLiteral("mnuPreviewRun"));
    workbooks->addSeparator();
    lastRunReportItem_ = workbooks->addAction(QStringLiteral("Last Run's &Report..."));
    lastRunReportItem_->setObjectName(QStringLiteral("mnuLastRunReport"));
    lastRunReportItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    lastRunReportItem_->setEnabled(false);
    QMenu* options = menuBar_->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    everyPageItem_ = options->addAction(QStringLiteral("Also Stamp &First and Even Pages"));
    everyPageItem_->setObjectName(QStringLiteral("mnuEveryPage"));
    everyPageItem_->setCheckable(true);
    // The picture items work on the page shown, as its text and boxes do; they belong with the
    // job's options rather than with the workbooks.
    options->addSeparator();
    pictureItem_ = options->addAction(QStringLiteral("&Picture for This Section..."));
    pictureItem_->setObjectName(QStringLiteral("mnuPicture"));
    // Checked while the shown page has a picture.
    pictureItem_->setCheckable(true);
    removePictureItem_ = options->addAction(QStringLiteral("&Remove Picture"));
    removePictureItem_->setObjectName(QStringLiteral("mnuRemovePicture"));
    removePictureItem_->setEnabled(false);
}

int Form1Layout::menuBarHeight() const { return menuBar_ ? menuBar_->sizeHint().height() : 0; }

void Form1Layout::buildLeftColumn() {
    listView_ = new FileListView(client_);
    listView_->setGeometry(kLeftX, kMargin, kColumnWidth, kRow1Y - kRowGap - kMargin);
    listView_->header()->setVisible(false);
    listView_->setToolTip(QString::fromLatin1(kListToolTip));

    struct ButtonDesign {
        int number;
        const char* caption;
        int row;
        int column;
    };
    constexpr std::array<ButtonDesign, 6> kButtons = {{
        {3, "Add Excel File(s)", 0, 0},
        {1, "Add All Excel File(s) In Folder", 0, 1},
        {8, "Clear List", 1, 0},
        {6, "Load Sample/Example Files", 1, 1},
        {5, "Help - Show Shortcut List", 2, 0},
        {2, "Additional Help", 2, 1},
    }};
    for (const ButtonDesign& design : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(design.caption), client_);
        button->setObjectName(designName("PushButton", design.number));
        button->setFont(buttonFont());
        button->setGeometry(kLeftX + design.column * (kButtonWidth + kRowGap),
                            kRow1Y + design.row * (kRowHeight + kRowGap), kButtonWidth, kRowHeight);
        pushButtons_[static_cast<std::size_t>(design.number)] = button;
    }
}

void Form1Layout::buildRightColumn() {
    // The tab bar keeps two pixels of the column free for the page frame's edges.
    tabControl_ = new TabControl(kColumnWidth - 4, client_);
    tabControl_->setObjectName(QStringLiteral("TabControl1"));
    tabControl_->setGeometry(kRightX, kMargin, kColumnWidth, kTabHeight);
    for (std::size_t page = 0; page < kPages.size(); ++page)
        tabControl_->addTab(buildSlotPage(page), QString::fromLatin1(job::kSlotTable[page].caption));
    connect(tabControl_, &QTabWidget::currentChanged, this, [this] { updatePictureItems(); });

    // Sheet selection.
    auto* options = new QGroupBox(QStringLiteral("Options"), client_);
    options->setObjectName(QStringLiteral("Frame7"));
    options->setGeometry(kRightX, kFrame7Y, kColumnWidth, kFrame7Height);
    frames_[7] = options;
    auto* allSheets = new QRadioButton(QStringLiteral("Apply to all sheets"), options);
    allSheets->setObjectName(designName("Option", job::kAllSheetsOption));
    auto* theseSheets = new QRadioButton(QStringLiteral("Apply to these sheets:"), options);
    theseSheets->setObjectName(designName("Option", job::kListedSheetsOption));
    QLineEdit* sheetList = addLineBox(job::kSheetListBox, options);
    QPushButton* sheetHelp = addSideButton(7, "?", 32, options);
    auto* optionsLayout = new QGridLayout(options);
    optionsLayout->setContentsMargins(10, 2, 10, 4);
    optionsLayout->setHorizontalSpacing(8);
    optionsLayout->setVerticalSpacing(2);
    optionsLayout->addWidget(allSheets, 0, 0, 1, 3);
    optionsLayout->addWidget(theseSheets, 1, 0);
    optionsLayout->addWidget(sheetList, 1, 1);
    optionsLayout->addWidget(sheetHelp, 1, 2);
    optionsLayout->setColumnStretch(1, 1);
    options_[job::kAllSheetsOption] = allSheets;
    options_[job::kListedSheetsOption] = theseSheets;
    auto* sheetGroup = new QButtonGroup(options);
    sheetGroup->addButton(allSheets);
    sheetGroup->addButton(theseSheets);
    optionGroups_[job::kAllSheetsOption] = optionGroups_[job::kListedSheetsOption] = sheetGroup;
    allSheets->setChecked(true);

    // Output folder.
    auto* output = new QGroupBox(QStringLiteral("Save Results To This Folder"), client_);
    output->setObjectName(QStringLiteral("Frame8"));
    output->setGeometry(kRightX, kFrame8Y, kColumnWidth, kFrame8Height);
    frames_[8] = output;
    QLineEdit* folder = addLineBox(job::kOutputFolderBox, output);
    QPushButton* browse = addSideButton(9, "...", 40, output);
    auto* outputLayout = new QHBoxLayout(output);
    outputLayout->setContentsMargins(10, 2, 10, 4);
    outputLayout->setSpacing(8);
    outputLayout->addWidget(folder, 1);
    outputLayout->addWidget(browse);

    auto* start = new QPushButton(QStringLiteral("Start Changing Headers and Footers"), client_);
    start->setObjectName(QStringLiteral("PushButton4"));
    start->setFont(buttonFont());
    start->setGeometry(kRightX, kRow2Y, kColumnWidth, kRowHeight);
    pushButtons_[4] = start;

    progressBar_ = new ProgressBar(client_);
    progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar_->setGeometry(kRightX, kRow3Y, kColumnWidth, kRowHeight);
    progressBar_->setCaption(QStringLiteral("Progress Bar"));
}

QLineEdit* Form1Layout::addLineBox(int n, QWidget* frame) {
    auto* box = new QLineEdit(frame);
    box->setObjectName(designName("Text", n));
    box->setFixedHeight(kInnerControlHeight);
    lineBoxes_[static_cast<std::size_t>(n)] = box;
    return box;
}

QPushButton* Form1Layout::addSideButton(int n, const char* caption, int width, QWidget* frame) {
    auto* button = new QPushButton(QString::fromLatin1(caption), frame);
    button->setObjectName(designName("PushButton", n));
    button->setFont(buttonFont());
    button->setFixedSize(width, kInnerControlHeight);
    pushButtons_[static_cast<std::size_t>(n)] = button;
    return button;
}

QWidget* Form1Layout::buildSlotPage(std::size_t page) {
    const PageDesign& design = kPages[page];
    const job::SlotInfo& slot = job::kSlotTable[page];
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(4, 2, 4, 2);

    auto* frame = new SlotFrame(QString::fromLatin1(slot.caption), holder);
    frame->setObjectName(designName("Frame", design.frame));
    frame->pictureLabel()->setObjectName(designName("Picture", slot.textBox));
    holderLayout->addWidget(frame);
    frames_[static_cast<std::size_t>(design.frame)] = frame;
    slotFrames_[static_cast<std::size_t>(slot.slot)] = frame;

    auto* append = new QRadioButton(QStringLiteral("Append this to existing header"), frame);
    append->setObjectName(QString::fromLatin1(slot.appendOption));
    auto* clear = new QRadioButton(QStringLiteral("Clear existing header and use this"), frame);
    clear->setObjectName(QString::fromLatin1(slot.clearOption));
    auto* group = new QButtonGroup(frame);
    group->addButton(append);
    group->addButton(clear);
    append->setChecked(true);
    options_[static_cast<std::size_t>(slot.appendNumber)] = append;
    options_[static_cast<std::size_t>(slot.clearNumber)] = clear;
    optionGroups_[static_cast<std::size_t>(slot.appendNumber)] = group;
    optionGroups_[static_cast<std::size_t>(slot.clearNumber)] = group;

    auto* text = new QPlainTextEdit(frame);
    text->setObjectName(QString::fromLatin1(slot.textControl));
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setFixedHeight(kSlotTextHeight);
    // Tab leaves the box as it leaves every other control: a tab character in a header or
    // footer is nothing a user means to type, and the keyboard must reach the rest.
    text->setTabChangesFocus(true);
    textBoxes_[static_cast<std::size_t>(slot.textBox)] = text;

    auto* styleLabel = new QLabel(QStringLiteral("Font Style:"), frame);
    styleLabel->setObjectName(designName("Label", design.styleLabel));
    auto* nameBox = new QComboBox(frame);
    nameBox->setObjectName(QString::fromLatin1(slot.fontNameControl));
    nameBox->setEditable(false);
    nameBox->setFixedHeight(kInnerControlHeight);
    auto* sizeLabel = new QLabel(QStringLiteral("Font Size:"), frame);
    sizeLabel->setObjectName(designName("Label", design.sizeLabel));
    auto* sizeBox = new QComboBox(frame);
    sizeBox->setObjectName(QString::fromLatin1(slot.fontSizeControl));
    sizeBox->setEditable(true);
    // Typed sizes stay in the box's text; they are not added to its list.
    sizeBox->setInsertPolicy(QComboBox::NoInsert);
    sizeBox->setFixedSize(90, kInnerControlHeight);
    labels_[static_cast<std::size_t>(design.styleLabel)] = styleLabel;
    labels_[static_cast<std::size_t>(design.sizeLabel)] = sizeLabel;
    combos_[static_cast<std::size_t>(slot.fontNameCombo)] = nameBox;
    combos_[static_cast<std::size_t>(slot.fontSizeCombo)] = sizeBox;

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(24);
    modeRow->addWidget(append);
    modeRow->addWidget(clear);
    modeRow->addStretch(1);

    auto* fontRow = new QHBoxLayout;
    fontRow->setSpacing(8);
    fontRow->addWidget(styleLabel);
    fontRow->addWidget(nameBox, 1);
    fontRow->addSpacing(16);
    fontRow->addWidget(sizeLabel);
    fontRow->addWidget(sizeBox);

    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(10, 2, 10, 4);
    frameLayout->setSpacing(4);
    frameLayout->addLayout(modeRow);
    frameLayout->addWidget(text);
    frameLayout->addLayout(fontRow);
    frameLayout->addStretch(1);
    return holder;
}

// Tab goes down each column as the controls stand: the list and its buttons row by row, then
// the page tabs, the shown page's controls, the sheet options, the output folder and Start.
// The hidden pages' controls are passed over, so each page follows the tabs.
void Form1Layout::setTabOrders() {
    std::vector<QWidget*> order = {listView_};
    for (const int n : {3, 1, 8, 6, 5, 2}) order.push_back(pushButton(n));
    order.push_back(tabControl_);
    for (const job::SlotInfo& slot : job::kSlotTable) {
        order.push_back(option(slot.appendNumber));
        order.push_back(option(slot.clearNumber));
        order.push_back(textBox(slot.textBox));
        order.push_back(combo(slot.fontNameCombo));
        order.push_back(combo(slot.fontSizeCombo));
    }
    order.push_back(option(job::kAllSheetsOption));
    order.push_back(option(job::kListedSheetsOption));
    order.push_back(lineBox(job::kSheetListBox));
    order.push_back(pushButton(7));
    order.push_back(lineBox(job::kOutputFolderBox));
    order.push_back(pushButton(9));
    order.push_back(pushButton(4));
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void Form1Layout::fitToScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        setMaximumSize(kClientWidth, kClientHeight + menuBarHeight());
        resize(kClientWidth, kClientHeight + menuBarHeight());
        return;
    }
    const QRect available = screen->availableGeometry();
    // Where the layout does not fit, the window manager's frame needs its room too.
    auto fit = [](int want, int room, int frame) { return want + frame <= room ? want : std::max(1, room - frame); };
    const int fitWidth = std::max(kMinimumWidth, fit(kClientWidth, available.width(), kFrameAllowanceWidth));
    // A window narrower than the client area scrolls sideways; its scroll bar takes its height
    // from below the client area, so the window grows by it where the screen has the room.
    const int sideways = fitWidth < kClientWidth ? scrollArea_->horizontalScrollBar()->sizeHint().height() : 0;
    const int fullHeight = kClientHeight + menuBarHeight() + sideways;
    setMaximumSize(kClientWidth, fullHeight);
    resize(fitWidth, std::max(kMinimumHeight, fit(fullHeight, available.height(), kFrameAllowanceHeight)));
    // On a screen smaller than the window the top-left corner stays on the screen.
    move(std::max(available.x(), available.x() + (available.width() - width()) / 2),
         std::max(available.y(), available.y() + (available.height() - height()) / 2));
}

QPushButton* Form1Layout::pushButton(int n) const { return byNumber(pushButtons_, n); }
QPlainTextEdit* Form1Layout::textBox(int n) const { return byNumber(textBoxes_, n); }
QLineEdit* Form1Layout::lineBox(int n) const { return byNumber(lineBoxes_, n); }
QComboBox* Form1Layout::combo(int n) const { return byNumber(combos_, n); }
QRadioButton* Form1Layout::option(int n) const { return byNumber(options_, n); }
QGroupBox* Form1Layout::frame(int n) const { return byNumber(frames_, n); }
QLabel* Form1Layout::label(int n) const { return byNumber(labels_, n); }

job::Slot Form1Layout::shownSlot() const {
    const int page = std::clamp(tabControl_->currentIndex(), 0, static_cast<int>(job::kSlots.size()) - 1);
    return job::kSlots[static_cast<std::size_t>(page)];
}

void Form1Layout::showPicture(job::Slot slot, const QString& path) {
    slotFrames_[static_cast<std::size_t>(slot)]->setPath(path);
    updatePictureItems();
}

QString Form1Layout::shownPicture(job::Slot slot) const { return slotFrames_[static_cast<std::size_t>(slot)]->path(); }

QLabel* Form1Layout::pictureLabel(job::Slot slot) const {
    return slotFrames_[static_cast<std::size_t>(slot)]->pictureLabel();
}

void Form1Layout::updatePictureItems() {
    const bool shown = !shownPicture(shownSlot()).isEmpty();
    if (pictureItem_) pictureItem_->setChecked(shown);
    if (removePictureItem_) removePictureItem_->setEnabled(shown);
}

void Form1Layout::addListColumn(const QString& caption, int width) {
    listView_->setHeaderLabels({caption});
    listView_->header()->setStretchLastSection(false);
    listView_->header()->setVisible(true);
    listView_->setColumnWidth(0, width);
}

bool Form1Layout::optionValue(int n) const {
    const QRadioButton* button = option(n);
    return button && button->isChecked();
}

void Form1Layout::setOptionValue(int n, bool value) {
    QRadioButton* button = option(n);
    if (!button) return;
    if (value) {
        button->setChecked(true);
        return;
    }
    // An exclusive group never lets its chosen option go; open it for the moment.
    QButtonGroup* group = byNumber(optionGroups_, n);
    if (group) group->setExclusive(false);
    button->setChecked(false);
    if (group) group->setExclusive(true);
}

}  // namespace qm::ui
