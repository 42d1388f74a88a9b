/*
 * Decides which copy of the program runs and passes short text messages between copies over
 * per-user local sockets. The constructor derives one socket name from a hash of the program
 * directory inside a directory private to the user. claim() takes a lock file, probes that name
 * and either finds a running copy or starts listening on it. listenAsCopy() gives a copy a second
 * address of its own under the same prefix, which sendToAnotherCopy() finds by listing the
 * directory. Each server's connections flow into acceptConnections(), which splits the incoming
 * bytes into newline-ended lines for the handler.
 */
#include "platform/linux/local_instance_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>

namespace ps {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 1000;
constexpr int kLockTimeoutMs = 3000;
constexpr int kMaxMessageBytes = 256;

// A directory that is ours alone: not a link, owned by this user, closed to others.
bool PrivateDirectory(const QString& path) {
    struct stat info {};
    // lstat does not follow links, so a link to a directory fails S_ISDIR; the 077 mask refuses
    // any group or other permission bit.
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is taken, and only if it passes the same ownership and mode checks.
    if (runtime != nullptr && runtime[0] == '/' && PrivateDirectory(QFile::decodeName(runtime))) {
        return QFile::decodeName(runtime);
    }
    // If this directory already exists, mkdir fails quietly and the check below decides. One made
    // first by another user fails it, which leaves the channel with no name at all.
    const QString fallback = QDir::tempPath() + QStringLiteral("/platterscoop-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    return PrivateDirectory(fallback) ? fallback : QString();
}

}  // namespace

LocalInstanceChannel::LocalInstanceChannel(const std::string& programDirectory) {
    // Twelve hex digits of the SHA-1 of the program directory give each program directory its own
    // socket name.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(programDirectory),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(12);
    directory_ = RuntimeDirectory();
    baseName_ = QStringLiteral("platterscoop-%1").arg(QString::fromLatin1(hash));
    if (!directory_.isEmpty()) {
        serverName_ = directory_ + "/" + baseName_;
    }
}

LocalInstanceChannel::~LocalInstanceChannel() {
    if (server_) {
        server_->close();
    }
    if (copyServer_) {
        copyServer_->close();
    }
}

InstanceChannel::Role LocalInstanceChannel::claim() {
    if (server_) {
        return Role::Primary;
    }
    if (serverName_.isEmpty()) {
        return Role::Unavailable;  // a socket anyone could take is no proof of anything
    }
    // The lock makes "is anyone listening, else listen" one step, so two copies started
    // together cannot both become the running copy.
    QLockFile lock(serverName_ + ".lock");
    // Waits up to three seconds for another copy that holds the lock; the lock is released when
    // `lock` goes out of scope at any return.
    if (!lock.tryLock(kLockTimeoutMs)) {
        return Role::Unavailable;
    }
    {
        QLocalSocket probe;
        probe.connectToServer(serverName_);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            probe.disconnectFromServer();
            return Role::Secondary;
        }
    }
    // Nobody answers: a socket file left by a crashed copy may still be there.
    QLocalServer::removeServer(serverName_);
    return listenOn(server_, serverName_) ? Role::Primary : Role::Unavailable;
}

bool LocalInstanceChannel::listenOn(std::unique_ptr<QLocalServer>& slot, const QString& name) {
    auto server = std::make_unique<QLocalServer>();
    // Limits the socket to the current user.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        return false;
    }
    QLocalServer* raw = server.get();
    // Capturing `raw` lets the same handler serve both the main server and this copy's own server.
    connect(raw, &QLocalServer::newConnection, this, [this, raw] { acceptConnections(raw); });
    slot = std::move(server);
    return true;
}

bool LocalInstanceChannel::listenAsCopy() {
    if (copyServer_) {
        return true;
    }
    if (serverName_.isEmpty()) {
        return false;
    }
    // Counted across the whole process so that two channels in one process never share an address,
    // for example <serverName>-4321-1, then -2.
    static int channelsInThisProcess = 0;
    const QString name = serverName_ + "-" + QString::number(QCoreApplication::applicationPid()) +
                         "-" + QString::number(++channelsInThisProcess);
    // Clears a leftover file with the same name, such as one from an earlier process that had the
    // same pid.
    QLocalServer::removeServer(name);
    return listenOn(copyServer_, name);
}

bool LocalInstanceChannel::sendToAnotherCopy(const std::string& message) {
    if (serverName_.isEmpty()) {
        return false;
    }
    const QString own = copyServer_ ? copyServer_->fullServerName() : QString();
    // Sockets are system entries for QDir, hence the System filter. The pattern needs a hyphen
    // after the base name, so it matches copy addresses but not the running copy's own socket.
    const QStringList entries =
        QDir(directory_).entryList({baseName_ + "-*"}, QDir::System | QDir::Files);
    for (const QString& entry : entries) {
        const QString name = directory_ + "/" + entry;
        if (name == own || entry.endsWith(".lock")) {
            continue;
        }
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(kConnectTimeoutMs)) {
            QLocalServer::removeServer(name);  // left by a copy that ended without closing
            continue;
        }
        socket.write(QByteArray::fromStdString(message + "\n"));
        const bool written = socket.waitForBytesWritten(kWriteTimeoutMs);
        socket.disconnectFromServer();
        // The first copy that accepts the whole message ends the search; when none does, the
        // result is false.
        if (written) {
            return true;
        }
    }
    return false;
}

bool LocalInstanceChannel::sendToPrimary(const std::string& message) {
    if (serverName_.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        return false;
    }
    socket.write(QByteArray::fromStdString(message + "\n"));
    if (!socket.waitForBytesWritten(kWriteTimeoutMs)) {
        return false;
    }
    socket.disconnectFromServer();
    // Waits up to one more second for the disconnect to finish; a timeout there still counts as
    // sent, because the bytes were already written.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kWriteTimeoutMs);
    }
    return true;
}

void LocalInstanceChannel::setMessageHandler(std::function<void(const std::string&)> handler) {
    handler_ = std::move(handler);
}

void LocalInstanceChannel::acceptConnections(QLocalServer* server) {
    // Takes every pending connection at once; each socket deletes itself once it disconnects.
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A peer that buffers more than 256 bytes without a newline is cut off, so the unread
            // buffer stays bounded.
            if (!socket->canReadLine() && socket->bytesAvailable() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            while (socket->canReadLine()) {
                // Each full line is trimmed; empty lines, and lines that arrive while no handler
                // is set, are dropped.
                const QByteArray line = socket->readLine(kMaxMessageBytes).trimmed();
                if (handler_ && !line.isEmpty()) {
                    handler_(line.toStdString());
                }
            }
        });
    }
}

}  // namespace ps
