// Quillmarch: runs the main window's start-up sequence, then shows the window.
//
// For checking the look, `--screenshot FILE.png` saves the shown window to FILE.png and each
// tab page to FILE-tab0.png .. FILE-tab5.png, then quits. `--screenshots FOLDER` takes the
// README's pictures instead (ui/screenshot_tour.h), leaving the user's settings alone.
#include <QApplication>
#include <QPixmap>
#include <QStringList>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

#include "platform/process_memory.h"
#include "platform/time_zone.h"
#include "ui/form1.h"
#include "ui/screenshot_tour.h"

namespace {

bool saveShots(qm::ui::Form1& window, const QString& file) {
    bool ok = window.grab().save(file);
    QString stem = file;
    if (stem.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) stem.chop(4);
    QTabWidget* tabs = window.tabControl();
    const int shown = tabs->currentIndex();
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        ok = window.grab().save(stem + QStringLiteral("-tab%1.png").arg(page)) && ok;
    }
    tabs->setCurrentIndex(shown);
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    qm::platform::readTimeZoneOnce();
    qm::platform::keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    // Windows' own styles ("windowsvista", "windows") draw the controls larger than the layout
    // leaves them room for, and the window shows scroll bars on a screen it fits in with Fusion,
    // the style Qt draws alike everywhere (and the one it takes on Linux without a desktop's).
    if (QApplication::style()->name().startsWith(QLatin1String("windows")))
        QApplication::setStyle(QStringLiteral("Fusion"));
    const QStringList args = app.arguments();
    if (const qsizetype tour = args.indexOf(QStringLiteral("--screenshots")); tour >= 0 && tour + 1 < args.size()) {
        const qm::Status taken = qm::ui::takeScreenshotTour(args.at(tour + 1));
        if (!taken) std::fprintf(stderr, "quillmarch: %s\n", taken.fault().what.c_str());
        return taken ? 0 : 1;
    }
    qm::ui::Form1 window;
    // Ends the program itself when no spreadsheet application can be started.
    window.Form_Load();
    window.show();

    const qsizetype at = args.indexOf(QStringLiteral("--screenshot"));
    if (at >= 0 && at + 1 < args.size()) {
        const QString file = args.at(at + 1);
        QTimer::singleShot(300, &window, [&window, file] {
            if (!saveShots(window, file))
                std::fprintf(stderr, "Could not save the screenshots to %s.\n", qPrintable(file));
            QApplication::exit(0);
        });
    }
    return app.exec();
}
