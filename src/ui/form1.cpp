#include "ui/form1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "filelist/adding_files.h"
#include "ui/adding_files_binding.h"
#include "ui/help_buttons.h"
#include "ui/qt_message_boxes.h"
#include "ui/settings_binding.h"
#include "ui/window_run.h"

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
constexpr int kRow3Y = Form1::kClientHeight - kMargin - kRowHeight;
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

// One tab page per header/footer slot, in tab order; the numbers are the controls' design
// numbers.
struct PageDesign {
    const char* caption;
    int frame;
    int text;
    int appendOption;
    int clearOption;
    int styleLabel;
    int nameCombo;
    int sizeLabel;
    int sizeCombo;
};
constexpr std::array<PageDesign, 6> kPages = {{
    {"Left Header", 1, 1, 1, 2, 1, 1, 2, 2},
    {"Center Header", 3, 2, 3, 4, 15, 10, 14, 9},
    {"Right Header", 4, 3, 5, 6, 6, 4, 5, 3},
    {"Left Footer", 2, 4, 7, 8, 12, 8, 11, 7},
    {"Center Footer", 5, 5, 9, 10, 9, 6, 8, 5},
    {"Right Footer", 6, 6, 11, 12, 18, 12, 17, 11},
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

Form1::Form1(Form1Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(textFont());

    // White window; frames, labels and option buttons take it over.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    buildLeftColumn();
    buildRightColumn();
    bindSlots();
    ownBoxes_ = std::make_unique<QtMessageBoxes>(this);
    run_ = std::make_unique<WindowRun>(*this);
    if (services_.applicationFactory) run_->setApplicationFactory(services_.applicationFactory);
    connect(pushButtons_[4], &QPushButton::clicked, this, &Form1::PushButton4_Click);

    watchHover(this, Pointer::Default, true);
    for (int n = 1; n <= 8; ++n) watchHover(frame(n), Pointer::Default, true);
    for (int n = 1; n <= 9; ++n) watchHover(pushButton(n), Pointer::Hand, false);
    watchHover(option(13), Pointer::Default, false);
    watchHover(option(14), Pointer::Default, false);
    watchHover(lineBox(8), Pointer::Default, false);
    // The whole list counts, with its header, scroll bars and item area.
    watchHover(listView_, Pointer::Default, false);
    for (QWidget* part : listView_->findChildren<QWidget*>()) watchHover(part, Pointer::Default, false);

    // The hand pointer is the system's until the start-up sequence loads its image.
    centreOnScreen();
}

void Form1::buildLeftColumn() {
    listView_ = new FileListView(this);
    listView_->setGeometry(kLeftX, kMargin, kColumnWidth, kRow1Y - kRowGap - kMargin);
    listView_->setBusyQuery([this] { return pointer_ == Pointer::Busy; });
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
        auto* button = new QPushButton(QString::fromLatin1(design.caption), this);
        button->setObjectName(designName("PushButton", design.number));
        button->setFont(buttonFont());
        button->setGeometry(kLeftX + design.column * (kButtonWidth + kRowGap),
                            kRow1Y + design.row * (kRowHeight + kRowGap), kButtonWidth, kRowHeight);
        pushButtons_[static_cast<std::size_t>(design.number)] = button;
    }
    connect(pushButtons_[8], &QPushButton::clicked, this, &Form1::PushButton8_Click);
}

void Form1::buildRightColumn() {
    // The tab bar keeps two pixels of the column free for the page frame's edges.
    tabControl_ = new TabControl(kColumnWidth - 4, this);
    tabControl_->setObjectName(QStringLiteral("TabControl1"));
    tabControl_->setGeometry(kRightX, kMargin, kColumnWidth, kTabHeight);
    for (int page = 0; page < static_cast<int>(kPages.size()); ++page)
        tabControl_->addTab(buildSlotPage(page), QString::fromLatin1(kPages[static_cast<std::size_t>(page)].caption));

    // Sheet selection.
    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    options->setObjectName(QStringLiteral("Frame7"));
    options->setGeometry(kRightX, kFrame7Y, kColumnWidth, kFrame7Height);
    frames_[7] = options;
    auto* allSheets = new QRadioButton(QStringLiteral("Apply to all sheets"), options);
    allSheets->setObjectName(QStringLiteral("Option13"));
    auto* theseSheets = new QRadioButton(QStringLiteral("Apply to these sheets:"), options);
    theseSheets->setObjectName(QStringLiteral("Option14"));
    auto* sheetList = new QLineEdit(options);
    sheetList->setObjectName(QStringLiteral("Text7"));
    sheetList->setFixedHeight(kInnerControlHeight);
    auto* sheetHelp = new QPushButton(QStringLiteral("?"), options);
    sheetHelp->setObjectName(QStringLiteral("PushButton7"));
    sheetHelp->setFont(buttonFont());
    sheetHelp->setFixedSize(32, kInnerControlHeight);
    auto* optionsLayout = new QGridLayout(options);
    optionsLayout->setContentsMargins(10, 2, 10, 4);
    optionsLayout->setHorizontalSpacing(8);
    optionsLayout->setVerticalSpacing(2);
    optionsLayout->addWidget(allSheets, 0, 0, 1, 3);
    optionsLayout->addWidget(theseSheets, 1, 0);
    optionsLayout->addWidget(sheetList, 1, 1);
    optionsLayout->addWidget(sheetHelp, 1, 2);
    optionsLayout->setColumnStretch(1, 1);
    options_[13] = allSheets;
    options_[14] = theseSheets;
    lineBoxes_[7] = sheetList;
    pushButtons_[7] = sheetHelp;
    auto* sheetGroup = new QButtonGroup(options);
    sheetGroup->addButton(allSheets);
    sheetGroup->addButton(theseSheets);
    optionGroups_[13] = optionGroups_[14] = sheetGroup;
    allSheets->setChecked(true);

    // Output folder.
    auto* output = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    output->setObjectName(QStringLiteral("Frame8"));
    output->setGeometry(kRightX, kFrame8Y, kColumnWidth, kFrame8Height);
    frames_[8] = output;
    auto* folder = new QLineEdit(output);
    folder->setObjectName(QStringLiteral("Text8"));
    folder->setFixedHeight(kInnerControlHeight);
    auto* browse = new QPushButton(QStringLiteral("..."), output);
    browse->setObjectName(QStringLiteral("PushButton9"));
    browse->setFont(buttonFont());
    browse->setFixedSize(40, kInnerControlHeight);
    auto* outputLayout = new QHBoxLayout(output);
    outputLayout->setContentsMargins(10, 2, 10, 4);
    outputLayout->setSpacing(8);
    outputLayout->addWidget(folder, 1);
    outputLayout->addWidget(browse);
    lineBoxes_[8] = folder;
    pushButtons_[9] = browse;

    auto* start = new QPushButton(QStringLiteral("Start Changing Headers and Footers"), this);
    start->setObjectName(QStringLiteral("PushButton4"));
    start->setFont(buttonFont());
    start->setGeometry(kRightX, kRow2Y, kColumnWidth, kRowHeight);
    pushButtons_[4] = start;

    progressBar_ = new ProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar_->setGeometry(kRightX, kRow3Y, kColumnWidth, kRowHeight);
    progressBar_->setCaption(QStringLiteral("Progress Bar"));
}

QWidget* Form1::buildSlotPage(int page) {
    const PageDesign& design = kPages[static_cast<std::size_t>(page)];
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(4, 2, 4, 2);

    auto* frame = new QGroupBox(QString::fromLatin1(design.caption), holder);
    frame->setObjectName(designName("Frame", design.frame));
    holderLayout->addWidget(frame);
    frames_[static_cast<std::size_t>(design.frame)] = frame;

    auto* append = new QRadioButton(QStringLiteral("Append this to existing header"), frame);
    append->setObjectName(designName("Option", design.appendOption));
    auto* clear = new QRadioButton(QStringLiteral("Clear existing header and use this"), frame);
    clear->setObjectName(designName("Option", design.clearOption));
    auto* group = new QButtonGroup(frame);
    group->addButton(append);
    group->addButton(clear);
    append->setChecked(true);
    options_[static_cast<std::size_t>(design.appendOption)] = append;
    options_[static_cast<std::size_t>(design.clearOption)] = clear;
    optionGroups_[static_cast<std::size_t>(design.appendOption)] = group;
    optionGroups_[static_cast<std::size_t>(design.clearOption)] = group;

    auto* text = new QPlainTextEdit(frame);
    text->setObjectName(designName("Text", design.text));
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setFixedHeight(kSlotTextHeight);
    textBoxes_[static_cast<std::size_t>(design.text)] = text;

    auto* styleLabel = new QLabel(QStringLiteral("Font Style:"), frame);
    styleLabel->setObjectName(designName("Label", design.styleLabel));
    auto* nameBox = new QComboBox(frame);
    nameBox->setObjectName(designName("Combo", design.nameCombo));
    nameBox->setEditable(false);
    nameBox->setFixedHeight(kInnerControlHeight);
    auto* sizeLabel = new QLabel(QStringLiteral("Font Size:"), frame);
    sizeLabel->setObjectName(designName("Label", design.sizeLabel));
    auto* sizeBox = new QComboBox(frame);
    sizeBox->setObjectName(designName("Combo", design.sizeCombo));
    sizeBox->setEditable(true);
    // Typed sizes stay in the box's text; they are not added to its list.
    sizeBox->setInsertPolicy(QComboBox::NoInsert);
    sizeBox->setFixedSize(90, kInnerControlHeight);
    labels_[static_cast<std::size_t>(design.styleLabel)] = styleLabel;
    labels_[static_cast<std::size_t>(design.sizeLabel)] = sizeLabel;
    combos_[static_cast<std::size_t>(design.nameCombo)] = nameBox;
    combos_[static_cast<std::size_t>(design.sizeCombo)] = sizeBox;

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

// The job's view of the pages, taken from the job's own table of control names so the two
// cannot drift apart.
void Form1::bindSlots() {
    for (const job::SlotInfo& info : job::kSlotTable) {
        SlotControls& controls = slots_[static_cast<std::size_t>(info.slot)];
        controls.text = findChild<QPlainTextEdit*>(QLatin1String(info.textControl));
        controls.append = findChild<QRadioButton*>(QLatin1String(info.appendOption));
        controls.fontName = findChild<QComboBox*>(QLatin1String(info.fontNameControl));
        controls.fontSize = findChild<QComboBox*>(QLatin1String(info.fontSizeControl));
        if (!controls.text || !controls.append || !controls.fontName || !controls.fontSize)
            throw std::logic_error(std::string("The main window lacks a control of the ") + info.caption + " page.");
    }
}

void Form1::watchHover(QWidget* widget, Pointer to, bool ownSurfaceOnly) {
    hoverRules_.insert(widget, HoverRule{to, ownSurfaceOnly});
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

void Form1::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // On a screen smaller than the window the top-left corner stays on the screen.
    move(std::max(available.x(), available.x() + (available.width() - width()) / 2),
         std::max(available.y(), available.y() + (available.height() - height()) / 2));
}

QPushButton* Form1::pushButton(int n) const { return byNumber(pushButtons_, n); }
QPlainTextEdit* Form1::textBox(int n) const { return byNumber(textBoxes_, n); }
QLineEdit* Form1::lineBox(int n) const { return byNumber(lineBoxes_, n); }
QComboBox* Form1::combo(int n) const { return byNumber(combos_, n); }
QRadioButton* Form1::option(int n) const { return byNumber(options_, n); }
QGroupBox* Form1::frame(int n) const { return byNumber(frames_, n); }
QLabel* Form1::label(int n) const { return byNumber(labels_, n); }

void Form1::addListColumn(const QString& caption, int width) {
    listView_->setHeaderLabels({caption});
    listView_->header()->setStretchLastSection(false);
    listView_->header()->setVisible(true);
    listView_->setColumnWidth(0, width);
}

bool Form1::optionValue(int n) const {
    const QRadioButton* button = option(n);
    return button && button->isChecked();
}

void Form1::setOptionValue(int n, bool value) {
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

void Form1::setPointer(Pointer pointer) {
    pointer_ = pointer;
    switch (pointer) {
        case Pointer::Default: unsetCursor(); break;
        case Pointer::Busy: setCursor(Qt::WaitCursor); break;
        case Pointer::Hand: setCursor(handCursor_); break;
    }
}

bool Form1::loadHandPointer(const QString& path) {
    const std::optional<QCursor> cursor = loadCursorFile(path);
    handCursor_ = cursor ? *cursor : QCursor(Qt::PointingHandCursor);
    if (pointer_ == Pointer::Hand) setCursor(handCursor_);
    return cursor.has_value();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Enter && type != QEvent::MouseMove) return QWidget::eventFilter(watched, event);
    const auto rule = hoverRules_.constFind(watched);
    if (rule == hoverRules_.constEnd()) return QWidget::eventFilter(watched, event);

    if (rule->ownSurfaceOnly) {
        // A move that a child passed on, or an enter on the way to a child, is the child's.
        const QPointF at = type == QEvent::Enter ? static_cast<QEnterEvent*>(event)->position()
                                                 : static_cast<QMouseEvent*>(event)->position();
        if (static_cast<QWidget*>(watched)->childAt(at.toPoint())) return QWidget::eventFilter(watched, event);
    }
    if (pointer_ != Pointer::Busy && pointer_ != rule->to) setPointer(rule->to);
    return QWidget::eventFilter(watched, event);
}

const Form1::SlotControls& Form1::slotControls(job::Slot slot) const {
    return slots_[static_cast<std::size_t>(slot)];
}

bool Form1::appendOption(job::Slot slot) { return slotControls(slot).append->isChecked(); }

std::string Form1::fontName(job::Slot slot) { return slotControls(slot).fontName->currentText().toStdString(); }

std::string Form1::fontSize(job::Slot slot) { return slotControls(slot).fontSize->currentText().toStdString(); }

std::string Form1::text(job::Slot slot) {
    // The raw text keeps no-break spaces; paragraph ends are plain line feeds.
    QString raw = slotControls(slot).text->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw.toStdString();
}

bool Form1::allSheets() { return options_[13]->isChecked(); }

std::string Form1::sheetList() { return lineBoxes_[7]->text().toStdString(); }

std::string Form1::outputFolder() { return lineBoxes_[8]->text().toStdString(); }

int Form1::rowCount() { return listView_->rowCount(); }

std::string Form1::rowText(int row) { return listView_->rowText(row); }

// Steps: 100 the busy test, 102 the clearing.
void Form1::PushButton8_Click() {
    app::Trap trap(errorReporter(), app::location::kClearList);
    if (trap.test(100, [&] { return pointer_ != Pointer::Busy; })) trap.step(102, [&] { listView_->clearRows(); });
}

namespace {

// The error report in the window's message boxes, whichever boxes the window has at the time.
class WindowReporter : public app::ErrorReporter {
public:
    explicit WindowReporter(Form1& window) : window_(window) {}
    void showErrorReport(const std::string& description, const std::string& location, int line) override {
        app::MessageBoxReporter(window_.messageBoxes()).showErrorReport(description, location, line);
    }

private:
    Form1& window_;
};

}  // namespace

app::ErrorReporter& Form1::errorReporter() {
    if (reporter_) return *reporter_;
    if (!boxReporter_) boxReporter_ = std::make_unique<WindowReporter>(*this);
    return *boxReporter_;
}

app::MessageBoxes& Form1::messageBoxes() { return boxes_ ? *boxes_ : *ownBoxes_; }

void Form1::PushButton4_Click() { run_->batchRun().PushButton4_Click(); }

void Form1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (run_->isProcessing()) run_->endNow();
}

}  // namespace qm::ui
