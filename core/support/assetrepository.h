#ifndef MOVARI_ASSETREPOSITORY_H
#define MOVARI_ASSETREPOSITORY_H

#include "attribution.h"
#include "movari_export.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace Movari {

class AssetRepositoryPrivate;

/** Downloads and stores the small remote files the data model refers to (line logos),
 *  one at a time, and remembers the ones that cannot be fetched.
 *  The Manager creates the process-wide instance. */
class MOVARI_EXPORT AssetRepository : public QObject
{
    Q_OBJECT
public:
    explicit AssetRepository(QObject *parent = nullptr);
    ~AssetRepository() override;

    /** The process-wide repository, or null while there is none. */
    [[nodiscard]] static AssetRepository *instance();

    /** Where downloads get their network access manager from; it stays the caller's. */
    void setNetworkAccessManagerProvider(std::function<QNetworkAccessManager *()> provider);

    /** The stored file for @p url, empty when it is not (or only as "cannot be fetched") stored. */
    [[nodiscard]] static QUrl localFile(const QUrl &url);

    /** Queues a download of @p url; false when it is not an HTTPS address with a file name,
     *  is already stored or known to fail, is already queued, or there is no network access. */
    bool download(const QUrl &url);
    /** Nothing queued and nothing downloading. */
    [[nodiscard]] bool isQueueEmpty() const;

    /** Source and licences of the stored files. */
    [[nodiscard]] const std::vector<Attribution> &attributions() const;

Q_SIGNALS:
    /** The queue ran empty after the last queued download was handled. */
    void downloadFinished();

private:
    void downloadNext();

    friend class AssetRepositoryPrivate;
    std::unique_ptr<AssetRepositoryPrivate> d;
    static AssetRepository *s_instance;
};

}

#endif
