#ifndef MOVARI_ASSETREPOSITORY_P_H
#define MOVARI_ASSETREPOSITORY_P_H

#include "assetrepository.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>

class QNetworkReply;

namespace Movari {

class AssetRepositoryPrivate
{
public:
    [[nodiscard]] static AssetRepositoryPrivate *get(AssetRepository *q)
    {
        return q->d.get();
    }

    /** "<generic cache>/org.halvo.movari/assets/". */
    [[nodiscard]] static QString storeDirectory();
    /** The decoded last path segment of @p url when it is a plain file name, else empty. */
    [[nodiscard]] static QString fileName(const QUrl &url);

    /** Front entry: the download in flight. */
    std::deque<QUrl> queue;
    std::function<QNetworkAccessManager *()> provider;
    mutable std::vector<Attribution> attributions;

    QPointer<QNetworkReply> reply;
    /** A download that receives nothing for this long is given up, so it cannot stall the queue. */
    QTimer transferTimer;
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);
    /** Bodies above this size are not stored; such an address is marked as failing. */
    qint64 maximumSize = 2 * 1024 * 1024;
};

}

#endif
