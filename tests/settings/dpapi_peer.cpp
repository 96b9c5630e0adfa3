// Another run of the program for the key store tests: protects or reads one API key in a
// process of its own, with the environment (data folder, session bus) it is started with.
//   dpapi_peer encrypt TEXT   prints the stored text
//   dpapi_peer decrypt        reads a stored text on standard input, prints the key
// Exit status 1, with the reason on standard error, when the master key could not be used.

#include "settings/dpapi.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QFile out;
    QFile err;
    if (!out.open(stdout, QIODevice::WriteOnly) || !err.open(stderr, QIODevice::WriteOnly))
        return 2;
    QString result;
    if (args.size() == 3 && args[1] == QLatin1String("encrypt")) {
        result = TDPAPI::Encrypt(args[2], TDPAPI::ApiKeySalt);
    } else if (args.size() == 2 && args[1] == QLatin1String("decrypt")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 2;
        result = TDPAPI::Decrypt(QString::fromLatin1(in.readAll()), TDPAPI::ApiKeySalt);
    } else {
        err.write("usage: dpapi_peer encrypt TEXT | dpapi_peer decrypt\n");
        return 2;
    }
    out.write(result.toUtf8());
    if (!TDPAPI::LastError().isEmpty()) {
        err.write(TDPAPI::LastError().toUtf8() + '\n');
        return 1;
    }
    return 0;
}
