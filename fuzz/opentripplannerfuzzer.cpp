// Answers of OpenTripPlanner services: GraphQL answers read as the GraphQL client reads them,
// then their "data" as every query's answer; REST answers (arrays and plan objects) likewise.
#include "fuzzsupport.h"

#include "dorvistreply_p.h"
#include "journey.h"
#include "location.h"
#include "otp/opentripplannerparser.h"
#include "rentalvehiclenetwork.h"
#include "stopover.h"

#include <QJsonDocument>
#include <QNetworkReply>

using namespace Movari;

namespace {

// A finished network reply with the input as its body.
class AnswerReply : public QNetworkReply
{
public:
    explicit AnswerReply(const QByteArray &body)
        : m_body(body)
    {
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override
    {
    }
    bool isSequential() const override
    {
        return true;
    }
    qint64 bytesAvailable() const override
    {
        return m_body.size() - m_offset + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const auto count = std::min<qint64>(maxSize, m_body.size() - m_offset);
        memcpy(data, m_body.constData() + m_offset, count);
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

RentalVehicleNetwork network(const QString &name)
{
    RentalVehicleNetwork n;
    n.setName(name);
    n.setVehicleTypes(RentalVehicle::Bicycle | RentalVehicle::Pedelec);
    return n;
}

// every query kind of both dialects on @p data, each with a parser of its own as the backends use them
void parseData(const QJsonObject &data)
{
    static const QHash<QString, RentalVehicleNetwork> networks{
        {QStringLiteral("bikes"), network(QStringLiteral("City bikes"))},
        {QStringLiteral("hidden"), RentalVehicleNetwork()}, // configured as an empty object
    };
    const auto parser = [] {
        auto parser = std::make_unique<OpenTripPlannerParser>(QStringLiteral("fuzz"), QStringLiteral("hbg"));
        parser->setKnownRentalVehicleNetworks(networks);
        return parser;
    };
    (void)parser()->parseLocationsByCoordinate(data);
    (void)parser()->parseLocationsByName(data);
    (void)parser()->parseDepartures(data);
    (void)parser()->parseJourneys(data);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto body = Fuzz::input(data, size);
    auto *networkReply = new AnswerReply(body);
    {
        const DorvistReply answer(networkReply);
        (void)answer.errorString();
        if (answer.error() == DorvistReply::NoError) {
            parseData(answer.data());
        }
    }
    // the answer schedules its network reply's deletion; without an event loop it is deleted here
    delete networkReply;

    const auto doc = QJsonDocument::fromJson(body);
    if (doc.isArray()) {
        const auto array = doc.array();
        (void)OpenTripPlannerParser(QStringLiteral("fuzz")).parseLocationsArray(array);
        (void)OpenTripPlannerParser(QStringLiteral("fuzz")).parseGeocodeResult(array);
        (void)OpenTripPlannerParser(QStringLiteral("fuzz")).parseDeparturesArray(array);
    } else {
        (void)OpenTripPlannerParser(QStringLiteral("fuzz")).parseJourneys(doc.object());
    }
    return 0;
}
