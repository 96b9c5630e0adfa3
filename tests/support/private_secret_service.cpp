/*
 * Runs a private dbus-daemon and, unless asked not to, a gnome-keyring-daemon on it, both kept
 * inside a QTemporaryDir. The fixture talks to them only through child programs (dbus-send,
 * secret-tool) started with its own environment. The constructor writes the bus configuration,
 * starts the bus, reads its address and then starts the keyring. A failure at any of these steps
 * leaves a message in m_error and stops the rest of the setup. Readiness is found by polling the
 * bus for the Secret Service name and, for an unlocked keyring, for its default collection. The
 * destructor ends the keyring before the bus.
 */
#include "private_secret_service.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Only what a session bus needs to pass messages: no service files, so nothing is activated.
const char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

const QString kServiceName = QStringLiteral("org.freedesktop.secrets");

// Sends terminate first and kill only if the process is still running after five seconds. A null
// pointer or a process that has already finished is left alone.
void stop(std::unique_ptr<QProcess> &process) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

} // namespace

PrivateSecretService::PrivateSecretService(Keyring keyring) : m_keyringKind(keyring) {
    const QString root = m_dir.path();
    // home, runtime and bus become HOME, XDG_RUNTIME_DIR and the folder for the bus socket.
    // runtime is made owner-only, as the XDG base directory rules require of a runtime folder.
    for (const char *folder : {"home", "runtime", "bus"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(root + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // The %1 in the configuration becomes the bus folder, so the daemon makes its listening socket
    // there.
    config.write(QString::fromLatin1(kBusConfig).arg(root + QStringLiteral("/bus")).toUtf8());
    config.close();

    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessChannelMode(QProcess::SeparateChannels);
    // --print-address=1 makes the daemon write its address as a single line on standard output,
    // which is read below.
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                  QStringLiteral("--print-address=1"), QStringLiteral("--config-file"),
                  config.fileName()});
    if (!m_bus->waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start (package dbus-daemon)");
        return;
    }
    // Waits up to ten seconds for that line, and stops early if the daemon exits.
    const QDeadlineTimer busDeadline(10000);
    while (!m_bus->canReadLine() && !busDeadline.hasExpired() &&
           m_bus->state() == QProcess::Running)
        m_bus->waitForReadyRead(100);
    m_address = QString::fromUtf8(m_bus->readLine()).trimmed();
    // An empty address means the daemon printed nothing, and its standard error then tells why.
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") +
                  QString::fromLocal8Bit(m_bus->readAllStandardError());
        return;
    }
    // startKeyring records its own failure in m_error, so its return value is not needed here.
    if (keyring != Keyring::None)
        startKeyring();
}

bool PrivateSecretService::startKeyring() {
    // Any keyring already running is stopped first. Calling this again therefore restarts it with
    // the same home folder and whatever it left on disk.
    stop(m_keyring);
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(keyringEnvironment());
    m_keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only NoDefault starts locked. Unlocked and None both pass --unlock, which is why restarting
    // a None fixture brings up an unlocked keyring.
    const bool unlocked = m_keyringKind != Keyring::NoDefault;
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (unlocked)
        arguments << QStringLiteral("--unlock"); // the password is read from standard input
    m_keyring->start(QStringLiteral("gnome-keyring-daemon"), arguments);
    if (!m_keyring->waitForStarted(10000)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start (package gnome-keyring)");
        return false;
    }
    if (unlocked) {
        // A lone newline gives the empty password. Closing the write channel afterwards ends the
        // input the daemon is reading.
        m_keyring->write("\n"); // the empty password
        m_keyring->waitForBytesWritten(10000);
    }
    m_keyring->closeWriteChannel();

    // Ready once it owns the service name and, when unlocked, has made its default keyring.
    const QDeadlineTimer deadline(20000);
    bool ready = false;
    // Polls every 50 ms for up to 20 seconds, and stops early if the daemon exits.
    while (!ready && !deadline.hasExpired() && m_keyring->state() == QProcess::Running) {
        QByteArray out;
        ready = serviceNameOwned(true);
        if (ready && unlocked) {
            // The default alias resolves to a collection path only once the unlocked keyring has
            // been created, so owning the service name alone is not enough.
            ready = run(QStringLiteral("dbus-send"),
                        {QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
                         QStringLiteral("--dest=") + kServiceName,
                         QStringLiteral("/org/freedesktop/secrets"),
                         QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"),
                         QStringLiteral("string:default")},
                        &out) &&
                    out.contains("/collection/");
        }
        if (!ready)
            QThread::msleep(50);
    }
    if (!ready)
        m_error = QStringLiteral("gnome-keyring-daemon did not come up on the private bus");
    return ready;
}

// dbus-send prints NameHasOwner's boolean in its reply text. A failed call matches neither answer,
// so both serviceNameOwned(true) and serviceNameOwned(false) can be false at the same moment.
bool PrivateSecretService::serviceNameOwned(bool expected) {
    QByteArray out;
    return run(QStringLiteral("dbus-send"),
               {QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                QStringLiteral("string:") + kServiceName},
               &out) &&
           out.contains(expected ? "boolean true" : "boolean false");
}

bool PrivateSecretService::stopKeyring() {
    stop(m_keyring);
    m_keyring.reset();
    // Gone from the bus only once the bus has seen its name released.
    const QDeadlineTimer deadline(20000);
    // The bus can still list the name for a short while after the process ends, so this waits up
    // to 20 seconds for it to become free.
    while (!deadline.hasExpired()) {
        if (serviceNameOwned(false))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool PrivateSecretService::forgetKeyrings() {
    // Refuses while a keyring runs. removeRecursively also answers true when the folder does not
    // exist, as after a second call.
    if (m_keyring)
        return false;
    return QDir(m_dir.filePath(QStringLiteral("home/.local/share/keyrings"))).removeRecursively();
}

PrivateSecretService::~PrivateSecretService() {
    // The keyring is stopped before the bus it is connected to.
    stop(m_keyring);
    stop(m_bus);
}

QProcessEnvironment PrivateSecretService::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

QProcessEnvironment PrivateSecretService::keyringEnvironment() const {
    // The keyring and everything it writes stay in this fixture's folder.
    QProcessEnvironment env = environment();
    const QString home = m_dir.filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

// Input is written and standard input closed, then the program gets up to 30 seconds. A failed
// start or a timeout kills it and answers false. out and err are filled whenever it finished in
// time, even with a non-zero exit code; success needs a normal exit with code 0.
bool PrivateSecretService::run(const QString &program, const QStringList &arguments,
                               QByteArray *out, QByteArray *err, const QByteArray &input) const {
    QProcess process;
    process.setProcessEnvironment(keyringEnvironment());
    process.start(program, arguments);
    if (process.waitForStarted(10000)) {
        process.write(input);
        process.waitForBytesWritten(10000);
        process.closeWriteChannel();
    }
    if (process.state() == QProcess::NotRunning || !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray PrivateSecretService::storedMasterKey(QString *description) const {
    QByteArray key;
    // The lookup's result is not checked: a failed lookup leaves key empty, which callers read as
    // no stored item.
    run(QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("purpose"), QStringLiteral("api-keys")}, &key);
    if (description) {
        QByteArray out;
        QByteArray err;
        run(QStringLiteral("secret-tool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("purpose"),
             QStringLiteral("api-keys")},
            &out, &err);
        // secret-tool puts the attributes on standard error and the rest on standard output.
        *description = QString::fromUtf8(out + err);
    }
    return key;
}

bool PrivateSecretService::storeMasterKey(const QByteArray &text) const {
    // secret-tool reads the secret from standard input. The purpose attribute matches the one
    // storedMasterKey looks up.
    return run(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=Quillmere master key"),
                QStringLiteral("xdg:schema"), QStringLiteral("org.ostal.Quillmere.MasterKey"),
                QStringLiteral("purpose"), QStringLiteral("api-keys")},
               nullptr, nullptr, text);
}

bool PrivateSecretService::lockDefaultKeyring() const {
    QByteArray out;
    if (!run(QStringLiteral("dbus-send"),
             {QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
              QStringLiteral("--dest=") + kServiceName, QStringLiteral("/org/freedesktop/secrets"),
              QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"),
              QStringLiteral("string:default")},
             &out))
        return false;
    // The reply text shows the collection as object path "...". 13 is the length of that prefix,
    // so the path is whatever lies between it and the next quote.
    const qsizetype at = out.indexOf("object path \"");
    if (at < 0)
        return false;
    const qsizetype start = at + 13;
    const QByteArray path = out.mid(start, out.indexOf('"', start) - start);
    // Lock takes an array of object paths, and here it gets only the default collection.
    return run(QStringLiteral("dbus-send"),
               {QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
                QStringLiteral("--dest=") + kServiceName,
                QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                QStringLiteral("array:objpath:") + QString::fromUtf8(path)});
}
