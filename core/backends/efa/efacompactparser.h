/*
 * Declares the compact-form variant of the EFA parser, which overrides one entry point per kind of
 * answer: stop finder, departure monitor and trip. Each takes a complete answer and passes its
 * records to private helpers, which return values or fill an object given by reference.
 */
#ifndef MOVARI_EFACOMPACTPARSER_H
#define MOVARI_EFACOMPACTPARSER_H

#include "efaparser.h"

#include <QDateTime>
#include <QStringList>

#include <utility>

namespace Movari {

/* A forward declaration is enough, as the type appears here only as a reference parameter and a
   return type. */
class JourneySection;

/** Reader of the compact XML form of EFA answers (short element names such as p, dp, tp). */
class MOVARI_AUTOTEST_EXPORT EfaCompactParser : public EfaParser
{
public:
    EfaCompactParser();
    ~EfaCompactParser() override;

    [[nodiscard]] std::vector<Location> parseStopFinderResponse(const QByteArray &data) override;
    [[nodiscard]] std::vector<Stopover> parseDmResponse(const QByteArray &data) override;
    [[nodiscard]] std::vector<Journey> parseTripResponse(const QByteArray &data) override;

private:
    [[nodiscard]] Location parseCompactSf(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] Stopover parseCompactDp(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] Journey parseCompactTp(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] JourneySection parseTripSection(ScopedXmlStreamReader &reader) const;
    void parseTripSectionHalf(ScopedXmlStreamReader &reader, JourneySection &section) const;
    [[nodiscard]] std::vector<Stopover> parseIntermediateStops(ScopedXmlStreamReader &reader) const;
    /* Not const, unlike the record readers above: it stores the session and request ids in the
       parser's request context. */
    void parsePagingParameters(ScopedXmlStreamReader &reader);
    [[nodiscard]] static QStringList parseNotes(ScopedXmlStreamReader &reader);
    /** Scheduled and real-time value. */
    [[nodiscard]] static std::pair<QDateTime, QDateTime> parseCompactDateTime(ScopedXmlStreamReader &reader);
    static void parseCompactCoordinate(QStringView text, Location &location);
    static void parseCompactGlobalId(ScopedXmlStreamReader &reader, Location &location);
};

}

#endif
