/*
 * Colours the main window and its controls, then applies the skin file's style sheet. The controls
 * that keep their own look have their present colours fixed first, then the window is coloured,
 * then the plain controls over it are coloured to match. The file is read only after all of that,
 * while a missing file stops everything before any colour changes.
 */
#include "ui/skin.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>

#include <stdexcept>

namespace qm::ui {

namespace {

// Auto-fill makes the widget paint its Window colour itself; without it the widget stays
// see-through and shows whatever its parent paints.
void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The control's present background becomes its own, so the window's new colour does not
// reach it.
void keepBackground(QWidget* widget) {
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, palette.color(role));
    widget->setPalette(palette);
}

}  // namespace

bool ApplySkin(QWidget& window, const QString& path) {
    if (!QFileInfo(path).isFile()) return false;

    // One colour from the application palette's Active group serves the window and every control
    // coloured below, so they all match.
    const QColor buttonFace = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    // This must run before the window's colour changes: a palette role a widget has set itself is
    // not replaced by what it inherits, so these controls keep the colours they show now.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (qobject_cast<QTabWidget*>(child) || qobject_cast<QLineEdit*>(child) ||
            qobject_cast<QPlainTextEdit*>(child) || qobject_cast<QComboBox*>(child) ||
            qobject_cast<QAbstractItemView*>(child) || qobject_cast<QPushButton*>(child) ||
            qobject_cast<QProgressBar*>(child))
            keepBackground(child);
    }
    setBackground(&window, buttonFace);
    // These controls get the colour set on them with auto-fill, so they paint it over whatever
    // lies behind them.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) || qobject_cast<QGroupBox*>(child) ||
            qobject_cast<QLabel*>(child))
            setBackground(child, buttonFace);
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The skin file " + path.toStdString() +
                                 " could not be read: " + file.errorString().toStdString() + ".");
    window.setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

}  // namespace qm::ui
