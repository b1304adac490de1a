/*
 * Downloads files over HTTPS into a cache directory, one at a time, and looks them up there by the
 * file name in their address. download() appends to a queue whose front entry is the transfer in
 * flight, and downloadNext() starts that entry. Each way a transfer can end must remove exactly
 * one entry and then call downloadNext(), which emits downloadFinished() once the queue is empty.
 * The directory is also the memory of failures: a zero-size file stops further downloads of that
 * name, while localFile() reports it as not stored.
 */
#include "assetrepository.h"
#include "assetrepository_p.h"

#include "logging_p.h"
#include "requestwatch_p.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

using namespace Movari;

AssetRepository *AssetRepository::s_instance = nullptr;

QString AssetRepositoryPrivate::storeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/assets/");
}

QString AssetRepositoryPrivate::fileName(const QUrl &url)
{
    // the name comes from a remote address and becomes a path below the store directory
    const auto name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return {};
    }
    // The checks run on the decoded name, so an escaped backslash (%5C) or line feed (%0A) is
    // rejected as well.
    for (const auto c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) {
            return {};
        }
    }
    return name;
}

AssetRepository::AssetRepository(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<AssetRepositoryPrivate>())
{
    // The first repository created becomes the process-wide one; later ones work but are not
    // returned by instance().
    if (!s_instance) {
        s_instance = this;
    }

    d->transferTimer.setSingleShot(true);
    connect(&d->transferTimer, &QTimer::timeout, this, [this]() {
        qWarning() << "Asset download timed out:" << d->queue.front();
        if (d->reply) {
            auto reply = d->reply;
            d->reply.clear();
            // abort() emits finished() synchronously. Without disconnecting first, that handler
            // would remove the entry too, and the pop below would hit the next one.
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        d->queue.pop_front();
        downloadNext();
    });
}

AssetRepository::~AssetRepository()
{
    if (s_instance == this) {
        s_instance = nullptr;
    }
    if (d->reply) {
        // Disconnected before abort(), so no handler runs on a repository that is being destroyed.
        disconnect(d->reply, nullptr, this, nullptr);
        d->reply->abort();
        d->reply->deleteLater();
    }
}

AssetRepository *AssetRepository::instance()
{
    return s_instance;
}

void AssetRepository::setNetworkAccessManagerProvider(std::function<QNetworkAccessManager *()> provider)
{
    d->provider = std::move(provider);
}

QUrl AssetRepository::localFile(const QUrl &url)
{
    if (!url.isValid()) {
        return {};
    }
    const auto name = AssetRepositoryPrivate::fileName(url);
    if (name.isEmpty()) {
        return {};
    }
    const QFileInfo fi(AssetRepositoryPrivate::storeDirectory() + name);
    // A zero-size file is a failure marker, not an asset.
    if (!fi.isFile() || fi.size() <= 0) {
        return {};
    }
    return QUrl::fromLocalFile(fi.absoluteFilePath());
}

bool AssetRepository::download(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        return false;
    }
    const auto name = AssetRepositoryPrivate::fileName(url);
    if (name.isEmpty() || !d->provider || !d->provider()) {
        return false;
    }
    // a stored file of size zero marks an address that cannot be fetched
    if (QFile::exists(AssetRepositoryPrivate::storeDirectory() + name)) {
        return false;
    }
    // The front entry stays queued while it is being transferred, so this also catches an address
    // that is downloading right now.
    if (std::find(d->queue.begin(), d->queue.end(), url) != d->queue.end()) {
        return false;
    }

    d->queue.push_back(url);
    // Only the first entry needs a start; later ones are picked up when the entry ahead of them
    // ends.
    if (d->queue.size() == 1) {
        downloadNext();
    }
    return true;
}

bool AssetRepository::isQueueEmpty() const
{
    return d->queue.empty();
}

namespace {
// Opening with Truncate already creates the zero-size file, so nothing has to be written. If it
// cannot be opened, the address stays unmarked and may be asked for again.
void writeMarker(const QString &path)
{
    QDir().mkpath(AssetRepositoryPrivate::storeDirectory());
    QFile f(path);
    if (!f.open(QFile::WriteOnly | QFile::Truncate)) {
        qWarning() << "Failed to open file for storing asset" << f.errorString() << f.fileName();
    }
}
}

void AssetRepository::downloadNext()
{
    // Entries are dropped for as long as no access manager is to be had, so the queue drains and
    // the signal is still emitted instead of entries waiting without end.
    while (!d->queue.empty()) {
        auto nam = d->provider ? d->provider() : nullptr;
        if (nam) {
            break;
        }
        qWarning() << "No network access for asset download:" << d->queue.front();
        d->queue.pop_front();
    }
    if (d->queue.empty()) {
        Q_EMIT downloadFinished();
        return;
    }

    auto reply = RequestWatch::get(d->provider(), QNetworkRequest(d->queue.front()));
    d->reply = reply;

    // the reply is ours from here on; every way out ends this entry and moves on, from the event
    // loop when the application closed it by taking the access manager away (which may be
    // going on right now)
    const auto done = [this, reply]() {
        d->transferTimer.stop();
        d->reply.clear();
        // This also cuts the destroyed() connection; otherwise the deleteLater() below would later
        // remove a second entry.
        disconnect(reply, nullptr, this, nullptr);
        const bool closed = RequestWatch::isClosedByApplication(reply);
        reply->deleteLater();
        d->queue.pop_front();
        if (closed) {
            QMetaObject::invokeMethod(this, &AssetRepository::downloadNext, Qt::QueuedConnection);
        } else {
            downloadNext();
        }
    };

    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, done](qint64 received, qint64 total) {
        // An unknown total is reported as -1 and passes, leaving the received count to enforce the
        // limit. Exactly maximumSize bytes are still accepted. Restarting the timer here makes it
        // measure silence, not the length of the whole transfer.
        if (received <= d->maximumSize && total <= d->maximumSize) {
            d->transferTimer.start(d->transferTimeout);
            return;
        }
        qWarning() << "Asset too large, not storing it:" << d->queue.front() << std::max(received, total);
        // The marker path is built from the front entry, so it has to be written before done()
        // removes that entry.
        writeMarker(AssetRepositoryPrivate::storeDirectory() + AssetRepositoryPrivate::fileName(d->queue.front()));
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        done();
    });

    connect(reply, &QNetworkReply::finished, this, [this, reply, done]() {
        const QString path = AssetRepositoryPrivate::storeDirectory() + AssetRepositoryPrivate::fileName(d->queue.front());
        switch (reply->error()) {
        case QNetworkReply::NoError: {
            // Checked again on the finished body, since the limit must hold whatever progress was
            // reported.
            if (reply->bytesAvailable() > d->maximumSize) {
                qWarning() << "Asset too large, not storing it:" << d->queue.front();
                writeMarker(path);
                break;
            }
            QDir().mkpath(AssetRepositoryPrivate::storeDirectory());
            // QSaveFile puts the file in place only on commit(), so localFile() does not see a
            // half-written asset. Failing to open or commit leaves no marker, and the address can
            // be queued again.
            QSaveFile f(path);
            if (!f.open(QFile::WriteOnly)) {
                qWarning() << "Failed to open file for storing asset" << f.errorString() << f.fileName();
                break;
            }
            f.write(reply->readAll());
            if (!f.commit()) {
                qWarning() << "Failed to store asset" << f.errorString() << f.fileName();
            }
            break;
        }
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::ContentNotFoundError:
        case QNetworkReply::ContentGoneError:
        case QNetworkReply::UnknownContentError:
            // permanent: remember it, so it is never asked for again
            qWarning() << reply->errorString();
            writeMarker(path);
            break;
        // Other errors may pass, such as a lost connection, so no marker is written and a later
        // download() can try again.
        default:
            qWarning() << reply->errorString();
            break;
        }
        done();
    });

    // a reply deleted under us (its access manager went away) ends the entry too
    connect(reply, &QObject::destroyed, this, [this]() {
        d->transferTimer.stop();
        d->reply.clear();
        QMetaObject::invokeMethod(
            this,
            [this]() {
                d->queue.pop_front();
                downloadNext();
            },
            Qt::QueuedConnection);
    });

    d->transferTimer.start(d->transferTimeout);
}

// Read from the embedded resource on first use and kept. As long as the list is empty, after a
// failed read for instance, each call tries again.
const std::vector<Attribution> &AssetRepository::attributions() const
{
    if (!d->attributions.empty()) {
        return d->attributions;
    }

    QFile f(QStringLiteral(":/org.halvo.movari/assets/asset-attributions.json"));
    if (!f.open(QFile::ReadOnly)) {
        qCWarning(coreLog) << f.fileName() << f.errorString();
        return d->attributions;
    }
    d->attributions = Attribution::fromJson(QJsonDocument::fromJson(f.readAll()).array());
    return d->attributions;
}
