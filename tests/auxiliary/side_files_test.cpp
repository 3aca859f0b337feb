// The side files the build puts beside the program: the hand pointer "HAND-M.CUR" and the skin
// "x/o.cjs". Runs on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QRadioButton>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "ui/pointer.h"

namespace {

QString binFile(const char* name) { return QString::fromUtf8(QM_BIN_DIR) + QLatin1Char('/') + QLatin1String(name); }

const QColor kButtonFace(212, 208, 200);

// The window's make-up in small: a white window with a frame, a label, an option button and a
// text box, as the main window has them.
struct MiniWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QGroupBox* frame;
    QLabel* label;
    QRadioButton* option;
    QLineEdit* text;

    MiniWindow() {
        window->setObjectName(QStringLiteral("Form1"));
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, Qt::white);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->setFixedSize(400, 200);
        frame = new QGroupBox(window.get());
        frame->setGeometry(10, 10, 180, 120);
        option = new QRadioButton(frame);
        option->setGeometry(10, 30, 160, 24);
        label = new QLabel(window.get());
        label->setGeometry(200, 10, 180, 40);
        text = new QLineEdit(window.get());
        text->setGeometry(200, 80, 180, 30);
    }

    // The colour a spot shows, in window coordinates.
    QColor at(const QWidget* widget, QPoint local) {
        const QImage image = window->grab().toImage();
        return image.pixelColor(widget->mapTo(window.get(), local));
    }
};

}  // namespace

TEST(SideFiles, HandPointerPointsWithItsFingertip) {
    const std::optional<QCursor> cursor = qm::ui::loadCursorFile(binFile("HAND-M.CUR"));
    ASSERT_TRUE(cursor.has_value()) << "HAND-M.CUR is missing or unreadable beside the program";
    const QImage image = cursor->pixmap().toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));

    // The hot spot is the first drawn pixel from the top, the tip of the finger: black outline.
    QPoint firstDrawn(-1, -1);
    for (int y = 0; y < 32 && firstDrawn.x() < 0; ++y)
        for (int x = 0; x < 32 && firstDrawn.x() < 0; ++x)
            if (image.pixelColor(x, y).alpha() == 255) firstDrawn = QPoint(x, y);
    EXPECT_EQ(cursor->hotSpot(), firstDrawn);
    EXPECT_EQ(image.pixelColor(firstDrawn), QColor(Qt::black));

    // A hand, not a blot: white inside its outline, and most of the square left clear.
    int white = 0;
    int clear = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                ++clear;
            else if (c == QColor(Qt::white))
                ++white;
        }
    EXPECT_GT(white, 100);
    EXPECT_GT(clear, 32 * 32 / 2);
}

TEST(SideFiles, SkinGivesTheWindowsPlainSurfacesTheButtonFace) {
    QFile file(binFile("x/o.cjs"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "x/o.cjs is missing beside the program";
    const QString sheet = QString::fromUtf8(file.readAll());

    MiniWindow plain;
    EXPECT_EQ(plain.at(plain.window.get(), {395, 195}), QColor(Qt::white)) << "without the skin the window is white";
    EXPECT_EQ(plain.at(plain.label, {170, 30}), QColor(Qt::white));

    MiniWindow skinned;
    skinned.window->setStyleSheet(sheet);
    EXPECT_EQ(skinned.at(skinned.window.get(), {395, 195}), kButtonFace);
    EXPECT_EQ(skinned.at(skinned.label, {170, 30}), kButtonFace);
    EXPECT_EQ(skinned.at(skinned.option, {150, 12}), kButtonFace);
    // The style draws a frame's panel a shade darker than its background.
    const QColor panel = skinned.at(skinned.frame, {90, 100});
    EXPECT_LE(std::abs(panel.red() - kButtonFace.red()) + std::abs(panel.green() - kButtonFace.green()) +
                  std::abs(panel.blue() - kButtonFace.blue()),
              24)
        << panel.name().toStdString();
    // A text box keeps its own white.
    EXPECT_EQ(skinned.at(skinned.text, {170, 15}), skinned.text->palette().color(QPalette::Base));
    EXPECT_NE(skinned.text->palette().color(QPalette::Base), kButtonFace);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A button face unlike any other colour in the test.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, kButtonFace);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, QColor(180, 200, 220));
    QApplication::setPalette(palette);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
