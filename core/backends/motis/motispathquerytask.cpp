/*
 * Fills in the paths a journey answer left out. queryNextPath() walks journeys and sections with
 * the two member indices, stops at the first section that needs a path and posts one request for
 * it. onAnswer() parses the reply and hands the path to applyPath(), which stores it and moves one
 * section on, then the search resumes. The indices mark the section being asked for, so no second
 * request may start before the first is answered.
 */
#include "motispathquerytask.h"
#include "motisbackend.h"
#include "motisparser.h"

#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "path.h"
#include "requestwatch_p.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>

#include <algorithm>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// shorter sections are not worth a request
constexpr int minimumDistance = 10;
// how near a later section's ends must be to a fetched path's ends to share it
constexpr float reuseDistance = 10.0f;
constexpr int footDurationLimit = 1800;

// Path points hold the longitude in x and the latitude in y, so the two are swapped here. The
// limit itself is out: 9.9 is near, 10 is not.
bool isNear(const Location &loc, const QPointF &point)
{
    return Location::distance(loc.latitude(), loc.longitude(), float(point.y()), float(point.x())) < reuseDistance;
}
}

MotisPathQueryTask::MotisPathQueryTask(JourneyReply *parent, std::vector<Journey> &&journeys, const MotisBackend *backend, QNetworkAccessManager *nam)
    : AsyncTask<void>(parent)
    , m_journeys(std::move(journeys))
    , m_backend(backend)
    , m_nam(nam)
{
}

MotisPathQueryTask::~MotisPathQueryTask() = default;

// Empties the task's own list, so this is for one call, after finished().
std::vector<Journey> MotisPathQueryTask::takeJourneys()
{
    return std::move(m_journeys);
}

QString MotisPathQueryTask::errorString() const
{
    return m_errorString;
}

// The closed, failed and nothing-left ends all come through here; the flag keeps finished() to one
// emission.
void MotisPathQueryTask::finish()
{
    if (!m_finished) {
        m_finished = true;
        Q_EMIT finished();
    }
}

// The section index goes back to 0 only when the outer loop moves to the next journey. A return
// from inside leaves both indices on the requested section, where applyPath() expects them.
void MotisPathQueryTask::queryNextPath()
{
    const auto &supportedModes = m_backend->m_supportedModes;
    for (; m_journeyIndex < m_journeys.size(); ++m_journeyIndex, m_sectionIndex = 0) {
        const auto &sections = m_journeys[m_journeyIndex].sections();
        for (; m_sectionIndex < sections.size(); ++m_sectionIndex) {
            const auto &section = sections[m_sectionIndex];
            // Skips sections that came with a path or got one through applyPath() earlier. A
            // distance of exactly 10 is still skipped, 11 is asked for.
            if (!section.path().isEmpty() || section.distance() <= minimumDistance) {
                continue;
            }
            if (section.mode() == JourneySection::Walking && supportedModes.contains("FootPPR"_L1)) {
                const QJsonObject content{
                    {u"start"_s, MotisBackend::encodePosition(section.from())},
                    {u"destinations"_s, QJsonArray{MotisBackend::encodePosition(section.to())}},
                    {u"include_edges"_s, true},
                    {u"include_path"_s, true},
                    {u"include_steps"_s, true},
                    {u"search_options"_s, QJsonObject{{u"profile"_s, u"default"_s}, {u"duration_limit"_s, footDurationLimit}}},
                };
                send(MotisBackend::envelope("/ppr/route"_L1, "FootRoutingRequest"_L1, content), PathKind::Foot, IndividualTransport::Walk);
                return;
            }
            if (section.mode() == JourneySection::IndividualTransport) {
                const auto itMode = section.individualTransport().mode();
                const bool bike = itMode == IndividualTransport::Bike && supportedModes.contains("Bike"_L1);
                const bool car = itMode == IndividualTransport::Car && supportedModes.contains("Car"_L1);
                // Other individual modes, or one the server doesn't offer, get no request and the
                // loop goes on to the next section.
                if (bike || car) {
                    const QJsonObject content{
                        {u"waypoints"_s, QJsonArray{MotisBackend::encodePosition(section.from()), MotisBackend::encodePosition(section.to())}},
                        {u"profile"_s, bike ? u"bike"_s : u"car"_s},
                    };
                    send(MotisBackend::envelope("/osrm/via"_L1, "OSRMViaRouteRequest"_L1, content), PathKind::Osrm, itMode);
                    return;
                }
            }
        }
    }
    finish();
}

void MotisPathQueryTask::send(const QJsonObject &envelope, PathKind kind, IndividualTransport::Mode itMode)
{
    auto netReply = m_backend->postRequest(JourneyRequest(), this, envelope, m_nam);
    // Kind and mode travel with the callback: they choose the parse function and the sections
    // applyPath() may fill.
    connect(netReply, &QNetworkReply::finished, this, [this, netReply, kind, itMode]() {
        onAnswer(netReply, kind, itMode);
    });
}

void MotisPathQueryTask::onAnswer(QNetworkReply *netReply, PathKind kind, IndividualTransport::Mode itMode)
{
    // the network reply goes with the task
    const auto data = AbstractBackend::readBody(netReply);
    m_backend->logReply(this, netReply, data);

    // the application closed it: the query ends as closed, and nothing of it is kept
    if (RequestWatch::isClosedByApplication(netReply)) {
        // Set before finish(), because slots on finished() may read it at once.
        m_errorString = AbstractBackend::networkErrorString(netReply);
        finish();
        return;
    }
    MotisParser parser(m_backend->m_locationIdentifierType);
    const auto path = kind == PathKind::Foot ? parser.parsePprPath(data) : parser.parseOsrmPath(data);
    // a failed path request ends the task; the journeys keep the paths found so far
    if (netReply->error() != QNetworkReply::NoError || parser.hasError()) {
        // errorString() stays empty here, which sets this end apart from a closed request.
        finish();
        return;
    }
    if (kind == PathKind::Foot) {
        applyPath(path, JourneySection::Walking, IndividualTransport::Walk);
    } else {
        applyPath(path, JourneySection::IndividualTransport, itMode);
    }
    queryNextPath();
}

void MotisPathQueryTask::applyPath(const Path &path, JourneySection::Mode sectionMode, IndividualTransport::Mode itMode)
{
    // Walking sections are told by their mode alone; only individual transport also compares bike
    // or car.
    const auto matches = [&](const JourneySection &section) {
        return section.mode() == sectionMode
            && (sectionMode != JourneySection::IndividualTransport || section.individualTransport().mode() == itMode)
            && isNear(section.from(), path.startPoint()) && isNear(section.to(), path.endPoint());
    };

    for (auto journeyIndex = m_journeyIndex; journeyIndex < m_journeys.size(); ++journeyIndex) {
        auto &journey = m_journeys[journeyIndex];
        // the current journey is changed from the current section on, later ones throughout
        const bool current = journeyIndex == m_journeyIndex;
        const auto first = current ? m_sectionIndex : 0;
        const auto &constSections = journey.sections();
        if (first >= constSections.size() || (!current && std::none_of(constSections.begin(), constSections.end(), matches))) {
            continue;
        }
        auto sections = journey.takeSections();
        for (auto i = first; i < sections.size(); ++i) {
            // The section the request was made for gets the path without the end check, since a
            // returned path may begin or end 10 or more away from the asked position.
            if ((current && i == m_sectionIndex) || matches(sections[i])) {
                sections[i].setPath(path);
            }
        }
        journey.setSections(std::move(sections));
    }
    // Moves on even if the path was empty; queryNextPath() would otherwise ask for the same
    // section again without end.
    ++m_sectionIndex;
}
