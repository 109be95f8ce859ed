#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace veska::test {

// One run of veska-cli: its exit code (-1 when it crashed or ran past 30 s)
// and what it printed.
struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

inline Result cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(VESKA_CLI), args);
    Result r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace veska::test
