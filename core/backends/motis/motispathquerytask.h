#ifndef MOVARI_MOTISPATHQUERYTASK_H
#define MOVARI_MOTISPATHQUERYTASK_H

#include "asynctask.h"
#include "individualtransport.h"
#include "journeysection.h"

#include <cstddef>
#include <vector>

class QJsonObject;
class QNetworkAccessManager;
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

private:
    enum class PathKind { Foot, Osrm };
    void send(const QJsonObject &envelope, PathKind kind, IndividualTransport::Mode itMode);
    void onAnswer(QNetworkReply *netReply, PathKind kind, IndividualTransport::Mode itMode);
    void finish();

    std::vector<Journey> m_journeys;
    const MotisBackend *m_backend;
    QNetworkAccessManager *m_nam;
    std::size_t m_journeyIndex = 0;
    std::size_t m_sectionIndex = 0;
    bool m_finished = false;
};

}

#endif
