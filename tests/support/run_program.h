// Runs a program to its end, for the tests that hand the program's files to another reader.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qm::test {

// True when `program` ran and exited with 0 within `timeoutMs`; `output` holds what it printed
// (standard output and error together), or why it did not finish.
inline bool runProgram(const QString& program, const QStringList& arguments, QString& output, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        output = QStringLiteral("%1 did not finish in time.").arg(program);
        return false;
    }
    output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace qm::test
