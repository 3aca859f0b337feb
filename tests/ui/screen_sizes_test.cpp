// The window and its dialogs on the screens they open on: a laptop screen (1024 x 768) too
// narrow for the window's layout but tall enough for it, and a wide screen at device scale 2
// (1920 x 1080 pixels, 960 x 540 in the window's units) where the dialogs' usual sizes do not
// fit. The screens are set up before the application starts.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTest>
#include <QWindow>

#include <functional>

#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "ui/listing_dialog.h"
#include "ui/preview_dialog.h"
#include "ui/screen_fit.h"
#include "ui/started_window.h"

using qm::test::StartedWindow;
using qm::ui::Form1;

namespace {

// The screen named `name`.
QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name) return screen;
    return nullptr;
}

// Whether `widget`'s window lies on `available`, with room left for the window manager's frame.
bool onScreen(const QWidget& widget, const QRect& available) {
    const QSize framed = widget.size() + QSize(qm::ui::kWindowFrameWidth, qm::ui::kWindowFrameHeight);
    return available.contains(widget.frameGeometry()) && available.size().expandedTo(framed) == available.size();
}

}  // namespace

class ScreenSizesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(screenNamed(QStringLiteral("Laptop")));
        QVERIFY(screenNamed(QStringLiteral("Wide")));
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("Laptop"));
    }

    // Too narrow for the layout, the laptop screen gets a window that scrolls sideways only:
    // as tall as the layout and the scroll bar, every row of controls in view.
    void theWindowScrollsSidewaysOnlyWhereTheScreenIsTallEnough() {
        StartedWindow s;
        s.start(qm::test::programBinFolder(), "/home/u/Desktop");
        Form1& w = *s.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(available.contains(w.frameGeometry()));
        QCOMPARE(w.clientArea()->size(), QSize(1064, 437));
        QCOMPARE(w.pushButton(4)->geometry(), QRect(536, 365, 520, 30));
        QVERIFY(w.scrollArea()->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(w.scrollArea()->verticalScrollBar()->maximum(), 0);
        QVERIFY(w.height() > w.clientArea()->height() + w.menuBarHeight());
        // The bottom row is whole: the progress bar and the start button end inside the view.
        const QWidget* viewport = w.scrollArea()->viewport();
        for (const QWidget* control :
             {static_cast<const QWidget*>(w.pushButton(4)), static_cast<const QWidget*>(w.progressBar())})
            QVERIFY(control->mapTo(viewport, QPoint(0, control->height())).y() <= viewport->height());
    }

    // Each dialog of the menu bar opens no larger than the screen its window is on, and whole on it.
    void theDialogsFitTheScreenTheyOpenOn_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("laptop") << "Laptop";
        QTest::newRow("wide at scale 2") << "Wide";
    }

    void theDialogsFitTheScreenTheyOpenOn() {
        QFETCH(QString, screen);
        qm::test::TempDir dir;
        const std::string book = dir.file("a.xlsx");
        qm::test::makeWorkbook(book, {{.name = "One", .header = "&LLeft"}});
        StartedWindow s;
        s.start(qm::test::programBinFolder(), dir.path().string());
        Form1& w = *s.window;
        w.listView()->appendRow(QString::fromStdString(book));
        QScreen* on = screenNamed(screen);
        w.show();
        w.windowHandle()->setScreen(on);
        w.move(on->availableGeometry().topLeft());
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.screen(), on);
        const QRect available = on->availableGeometry();

        w.showListingItem()->trigger();
        QVERIFY(w.listingDialog());
        QTRY_VERIFY(w.listingDialog()->isFilled());
        QVERIFY2(onScreen(*w.listingDialog(), available), qPrintable(screen));
        w.listingDialog()->close();

        w.previewRunItem()->trigger();
        qm::ui::PreviewDialog* preview = w.previewDialog();
        QVERIFY(preview);
        QTRY_VERIFY_WITH_TIMEOUT(preview->isFinished(), 30000);
        QCOMPARE(preview->screen(), on);
        QVERIFY2(onScreen(*preview, available), qPrintable(screen));
        // Its buttons are within the dialog, so on the screen.
        QVERIFY(preview->rect().contains(
            QRect(preview->cancelButton()->mapTo(preview, QPoint(0, 0)), preview->cancelButton()->size())));
        preview->close();
    }
};

int main(int argc, char* argv[]) {
    // Named from the working folder: the platform's arguments are separated by ":", which a
    // Windows path's drive has too.
    QTemporaryFile config(QStringLiteral("screens-XXXXXX.json"));
    if (!config.open()) return 2;
    config.write(R"({"screens": [
        {"name": "Laptop", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "Wide", "x": 1024, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM",
            ("offscreen:configfile=" + QDir::current().relativeFilePath(config.fileName())).toUtf8());
    QApplication app(argc, argv);
    for (QScreen* screen : QGuiApplication::screens())
        qInfo() << screen->name() << screen->geometry() << screen->availableGeometry() << screen->devicePixelRatio();
    ScreenSizesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_sizes_test.moc"
