#include "fuzzsupport.h"

#include "efa/efaparser.h"
#include "hafas/hafasparser.h"
#include "journey.h"
#include "location.h"
#include "stopover.h"

#include <QtGlobal>

#include <cstdio>
#include <vector>

using namespace Movari;

// Diagnostics are formatted as in an application (Qt's default logging rules) but not
// printed: writing them out would slow fuzzing down to a crawl. Only fatal messages (failed
// assertions among them) are printed, before Qt aborts.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "%s\n", qPrintable(message));
        }
    });
    return 0;
}

QByteArray Fuzz::input(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

void Fuzz::setUpHafasParser(HafasParser &parser)
{
    // sorted by bit pattern, as the backends hand them over
    static const std::vector<HafasLineModeMapEntry> modes{
        {1, Line::LongDistanceTrain},
        {2, Line::LongDistanceTrain},
        {4, Line::LocalTrain},
        {8, Line::RapidTransit},
        {16, Line::RapidTransit},
        {32, Line::Bus},
        {64, Line::Ferry},
        {128, Line::Metro},
        {256, Line::Tramway},
    };
    parser.setLocationIdentifierTypes(QStringLiteral("fuzz"), QStringLiteral("ibnr"));
    parser.setLineModeMap(modes);
    parser.setStandardLocationIdentfierCountries({80, 81, 85});
}

void Fuzz::parseEfaAnswer(const QByteArray &answer, const std::function<std::unique_ptr<EfaParser>()> &makeParser)
{
    const auto parser = [&makeParser]() {
        auto parser = makeParser();
        parser->setLocationIdentifierType(QStringLiteral("fuzz"));
        return parser;
    };
    (void)parser()->parseStopFinderResponse(answer);
    (void)parser()->parseDmResponse(answer);
    (void)parser()->parseTripResponse(answer);
}
