#include "ui/qt_message_boxes.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace qm::ui {

QString messageBoxText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

app::Answer QtMessageBoxes::show(const std::string& text, const std::string& title, app::Buttons buttons,
                                 app::Icon icon) {
    const bool yesNo = buttons == app::Buttons::YesNo;
    QMessageBox box(icon == app::Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QString::fromStdString(title), messageBoxText(text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (yesNo) box.setEscapeButton(QMessageBox::No);
    // The box sizes itself to its layout, so the title's width goes in as a spacer below the
    // rest. Title bars use a bold face of the window font.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    const int answer = box.exec();
    if (!yesNo) return app::Answer::Ok;
    return answer == QMessageBox::Yes ? app::Answer::Yes : app::Answer::No;
}

}  // namespace qm::ui
