#ifndef MOVARI_MOTISPATHQUERYTASK_H
#define MOVARI_MOTISPATHQUERYTASK_H

#include "asynctask.h"
#include "individualtransport.h"
#include "journeysection.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <vector>

class QJsonObject;
class QNetworkReply;

namespace Movari {

class Journey;
class JourneyReply;
class MotisBackend;
class Path;

/** Fetches the missing paths of the walking, cycling and driving sections of a journey
 *  answer from the same server, one request at a time, reusing each path for later
 *  sections of the same kind between the same points.
 *
 *  finished() comes exactly once: after the last section, or after the first failed path
 *  request; synchronously inside the first queryNextPath() when there is nothing to fetch.
 *  A path request the application closed fails the whole task (errorString()).
 */
class MOVARI_AUTOTEST_EXPORT MotisPathQueryTask : public AsyncTask<void>
{
public:
    MotisPathQueryTask(JourneyReply *parent, std::vector<Journey> &&journeys, const MotisBackend *backend, QNetworkAccessManager *nam);
    ~MotisPathQueryTask() override;

    /** Sends the next path request, or finishes when no section is left. */
    void queryNextPath();
    /** Gives @p path to the current section and to every later one of the same kind and ends. */
    void applyPath(const Path &path, JourneySection::Mode sectionMode, IndividualTransport::Mode itMode);

    /** The journeys with the paths found, for after finished(). */
    [[nodiscard]] std::vector<Journey> takeJourneys();
    /** Empty, or why the task ended without its journeys: the application closed a path
     *  request by taking its access manager away. */
    [[nodiscard]] QString errorString() const;

private:
    enum class PathKind { Foot, Osrm };
    void send(const QJsonObject &envelope, PathKind kind, IndividualTransport::Mode itMode);
    void onAnswer(QNetworkReply *netReply, PathKind kind, IndividualTransport::Mode itMode);
    void finish();

    std::vector<Journey> m_journeys;
    const MotisBackend *m_backend;
    // guarded: the application may delete it between two path requests
    QPointer<QNetworkAccessManager> m_nam;
    QString m_errorString;
    std::size_t m_journeyIndex = 0;
    std::size_t m_sectionIndex = 0;
    bool m_finished = false;
};

}

#endif
