// Another run of the program for the key store tests: protects or reads one API key in a
// process of its own, with the environment (data folder, session bus) it is started with.
//   dpapi_peer encrypt TEXT   prints the stored text
//   dpapi_peer decrypt        reads a stored text on standard input, prints the key
// Exit status 1, with the reason on standard error, when the master key could not be used.
//   dpapi_peer session        one process for many uses: reads lines "encrypt TEXT" and
//                             "decrypt STORED" and answers each with one line, "ok RESULT"
//                             (a stored text without its line breaks) or "error REASON"

#include "settings/dpapi.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

int session(QFile &out) {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    for (;;) {
        const QByteArray line = in.readLine();
        if (line.isEmpty())
            return 0;
        const QString command = QString::fromUtf8(line).chopped(line.endsWith('\n') ? 1 : 0);
        const qsizetype space = command.indexOf(QLatin1Char(' '));
        const QString verb = command.left(space);
        const QString argument = space < 0 ? QString() : command.mid(space + 1);
        QString result;
        if (verb == QLatin1String("encrypt"))
            result = TDPAPI::Encrypt(argument, TDPAPI::ApiKeySalt).remove(QStringLiteral("\r\n"));
        else if (verb == QLatin1String("decrypt"))
            result = TDPAPI::Decrypt(argument, TDPAPI::ApiKeySalt);
        else
            return 2;
        const QString answer = TDPAPI::LastError().isEmpty()
                                   ? QStringLiteral("ok ") + result
                                   : QStringLiteral("error ") + TDPAPI::LastError();
        out.write(answer.toUtf8() + '\n');
        out.flush();
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QFile out;
    QFile err;
    if (!out.open(stdout, QIODevice::WriteOnly) || !err.open(stderr, QIODevice::WriteOnly))
        return 2;
    QString result;
    if (args.size() == 2 && args[1] == QLatin1String("session")) {
        return session(out);
    } else if (args.size() == 3 && args[1] == QLatin1String("encrypt")) {
        result = TDPAPI::Encrypt(args[2], TDPAPI::ApiKeySalt);
    } else if (args.size() == 2 && args[1] == QLatin1String("decrypt")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 2;
        result = TDPAPI::Decrypt(QString::fromLatin1(in.readAll()), TDPAPI::ApiKeySalt);
    } else {
        err.write("usage: dpapi_peer encrypt TEXT | dpapi_peer decrypt | dpapi_peer session\n");
        return 2;
    }
    out.write(result.toUtf8());
    if (!TDPAPI::LastError().isEmpty()) {
        err.write(TDPAPI::LastError().toUtf8() + '\n');
        return 1;
    }
    return 0;
}
