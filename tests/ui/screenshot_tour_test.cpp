// The README's pictures, as `quillmarch --screenshots FOLDER` takes them: the window halfway
// through a run over the samples and the three dialogs of the Workbooks menu, all from the real
// window, with nothing of the user's touched on the way.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ui/form1.h"
#include "settings/settings_stores.h"
#include "ui/screenshot_tour.h"

namespace {

// Every file under `folder`, by its path below it.
QStringList filesUnder(const QString& folder) {
    QStringList found;
    const QDir top(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) found << top.relativeFilePath(it.next());
    found.sort();
    return found;
}

// The number of distinct colours in the image: a picture of a window with text in it has many,
// a blank or failed one a few.
int colours(const QImage& image) {
    QSet<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) found.insert(image.pixel(x, y));
    return static_cast<int>(found.size());
}

}  // namespace

class ScreenshotTourTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { systemTemp_ = QDir::tempPath(); }

    void init() {
        // The tour's folder goes into a temporary folder of the test's, and the user's settings
        // would be found under this home.
        scratch_.reset();
        scratch_ = std::make_unique<QTemporaryDir>(systemTemp_ + QStringLiteral("/tour-test-XXXXXX"));
        QVERIFY(scratch_->isValid());
        QDir(scratch_->path()).mkpath(QStringLiteral("tmp"));
        QDir(scratch_->path()).mkpath(QStringLiteral("home"));
        // The temporary folder as POSIX names it, and as Windows does.
        for (const char* name : {"TMPDIR", "TMP", "TEMP"})
            qputenv(name, QFile::encodeName(scratch_->filePath(QStringLiteral("tmp"))));
        qputenv("HOME", QFile::encodeName(scratch_->filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch_->filePath(QStringLiteral("home/.config"))));
    }

    void takesEachPictureAndLeavesNothingBehind() {
        const QString shots = scratch_->filePath(QStringLiteral("shots"));
        QVERIFY(QDir().mkpath(shots));
        const qm::Status taken = qm::ui::takeScreenshotTour(shots);
        QVERIFY2(taken, taken ? "" : taken.fault().what.c_str());

        QStringList expected = qm::ui::screenshotTourFiles();
        expected.sort();
        QCOMPARE(filesUnder(shots), expected);
        for (const QString& name : qm::ui::screenshotTourFiles()) {
            const QImage image(shots + QLatin1Char('/') + name);
            QVERIFY2(!image.isNull(), qPrintable(name));
            QVERIFY2(image.width() >= 400 && image.height() >= 300, qPrintable(name));
            QVERIFY2(colours(image) >= 16, qPrintable(name));
        }
        // The run's picture is the whole window, at the size it opens with.
        qm::app::MemorySettingsStore store;
        qm::ui::Form1 window(qm::ui::Form1Services{.store = &store});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(QImage(shots + QStringLiteral("/window-during-a-run.png")).size(), window.grab().size());

        // No settings, no outputs, no tour folder left.
        QCOMPARE(filesUnder(scratch_->filePath(QStringLiteral("home"))), QStringList{});
        QCOMPARE(filesUnder(scratch_->filePath(QStringLiteral("tmp"))), QStringList{});
    }

    // A folder of that name that the tour did not make is the user's: left as it is.
    void aFolderOfTheUsersInTheWayIsKept() {
        const QString theirs = scratch_->filePath(QStringLiteral("tmp/Quillmarch tour"));
        QVERIFY(QDir().mkpath(theirs));
        QFile kept(theirs + QStringLiteral("/plans.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("mine") == 4);
        kept.close();
        const QString shots = scratch_->filePath(QStringLiteral("shots"));
        QVERIFY(QDir().mkpath(shots));

        const qm::Status taken = qm::ui::takeScreenshotTour(shots);
        QVERIFY(!taken);
        QCOMPARE(QString::fromStdString(taken.fault().what),
                 QStringLiteral("The folder ") + theirs +
                     QStringLiteral(" is in the way: the tour makes a folder of that name and removes it again."));
        QCOMPARE(filesUnder(theirs), QStringList{QStringLiteral("plans.txt")});
        QCOMPARE(filesUnder(shots), QStringList{});
    }

private:
    QString systemTemp_;
    std::unique_ptr<QTemporaryDir> scratch_;
};

QTEST_MAIN(ScreenshotTourTest)
#include "screenshot_tour_test.moc"
