/*
 * Builds a stopover, with its coach and platform layout, from one JSON answer. Work starts in
 * parse(), which reads the platform and its sectors first, then places the coaches one behind the
 * other along it in metres, and only then divides all positions by the platform length. Train
 * name, times and platform names follow from a separate part of the answer. Constant tables map
 * JSON attributes, feature bits and train name prefixes to library values, and small helpers turn
 * missing, mistyped or out-of-range JSON values into neutral ones, so that no step needs error
 * handling of its own.
 */
#include "oebbvehiclelayoutparser.h"

#include "feature.h"
#include "line.h"
#include "load.h"
#include "location.h"
#include "platform.h"
#include "platformsection.h"
#include "route.h"
#include "stopover.h"
#include "timezonetable_p.h"
#include "uiccoachnumber_p.h"
#include "vehicle.h"
#include "vehiclesection.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTime>

#include <cmath>
#include <limits>
#include <vector>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

// One row per coach attribute, read by parseCoachDetails(). A row can add a travel class, a
// feature or both, and says what a true and a false value mean for the feature.
struct CoachAttribute {
    QLatin1StringView key;
    // UnknownClass in rows that tell nothing about the travel class.
    VehicleSection::Class coachClass;
    Feature::Type feature;
    Feature::Availability whenTrue;
    // Unknown here means that a false or zero value adds no feature at all. Only an attribute
    // whose false value is real information, such as "hasWifi", names Unavailable instead.
    Feature::Availability whenFalse;
};

// Several rows may lead to the same feature, for example "isPlayZone" and "isChildCinema" to
// FamilyArea, so a feature type can be added more than once for one coach.
constexpr CoachAttribute coachAttributes[] = {
    {"capacityBusinessClass"_L1, VehicleSection::FirstClass, Feature::BusinessArea, Feature::Available, Feature::Unknown},
    {"capacityFirstClass"_L1, VehicleSection::FirstClass, Feature::NoFeature, Feature::Unknown, Feature::Unknown},
    {"capacitySecondClass"_L1, VehicleSection::SecondClass, Feature::NoFeature, Feature::Unknown, Feature::Unknown},
    {"capacityCouchette"_L1, VehicleSection::UnknownClass, Feature::NoFeature, Feature::Unknown, Feature::Unknown},
    {"capacitySleeper"_L1, VehicleSection::UnknownClass, Feature::NoFeature, Feature::Unknown, Feature::Unknown},
    {"capacityWheelChair"_L1, VehicleSection::UnknownClass, Feature::WheelchairAccessible, Feature::Available, Feature::Unknown},
    {"capacityBicycle"_L1, VehicleSection::UnknownClass, Feature::BikeStorage, Feature::Available, Feature::Unknown},
    {"isBicycleAllowed"_L1, VehicleSection::UnknownClass, Feature::BikeStorage, Feature::Available, Feature::Unknown},
    {"isWheelChairAccessible"_L1, VehicleSection::UnknownClass, Feature::WheelchairAccessible, Feature::Available, Feature::Unknown},
    {"hasWifi"_L1, VehicleSection::UnknownClass, Feature::WiFi, Feature::Available, Feature::Unavailable},
    {"isInfoPoint"_L1, VehicleSection::UnknownClass, Feature::InformationPoint, Feature::Available, Feature::Unknown},
    {"isPlayZone"_L1, VehicleSection::UnknownClass, Feature::FamilyArea, Feature::Available, Feature::Unknown},
    {"isChildCinema"_L1, VehicleSection::UnknownClass, Feature::FamilyArea, Feature::Available, Feature::Unknown},
    {"isDining"_L1, VehicleSection::UnknownClass, Feature::Restaurant, Feature::Available, Feature::Unknown},
    {"isQuietZone"_L1, VehicleSection::UnknownClass, Feature::SilentArea, Feature::Available, Feature::Unknown},
};

// One bit of the numeric "features" mask; two bits may stand for the same feature.
struct FeatureBit {
    int bit;
    Feature::Type feature;
};

// 256 and 512 are known and carry nothing we show
constexpr FeatureBit featureBits[] = {
    {1, Feature::BikeStorage},
    {2, Feature::WheelchairAccessible},
    {8, Feature::InformationPoint},
    {16, Feature::FamilyArea},
    {32, Feature::FamilyArea},
    {64, Feature::Restaurant},
    {128, Feature::SilentArea},
};

// Matched from the top against the start of the train name, and the first hit decides.
struct TrainPrefix {
    QLatin1StringView prefix;
    Line::Mode mode;
};

// order matters: "RE" before "S", "IC" also catches "ICE"
constexpr TrainPrefix trainPrefixes[] = {
    {"RJ"_L1, Line::LongDistanceTrain},
    {"NJ"_L1, Line::LongDistanceTrain},
    {"RE"_L1, Line::LocalTrain},
    {"S"_L1, Line::RapidTransit},
    {"IC"_L1, Line::LongDistanceTrain},
    {"EC"_L1, Line::LongDistanceTrain},
};

// whole-number value of a number or numeric text, 0 for anything else or out of range
int intValue(const QJsonValue &value)
{
    // Truncating before the range check lets 2147483647.5 pass as 2147483647, while 3e9 gives 0.
    // The check has to precede the cast, since casting a double that doesn't fit into int is
    // undefined behaviour. 2.9 becomes 2 and -2.9 becomes -2.
    if (value.isDouble()) {
        const auto d = std::trunc(value.toDouble());
        if (std::isfinite(d) && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()) {
            return static_cast<int>(d);
        }
        return 0;
    }
    if (value.isString()) {
        // toInt() yields 0 unless the whole text is an integer: "12" gives 12, "2.5" gives 0.
        return value.toString().toInt();
    }
    return 0;
}

// metres; non-finite values would poison every later position
double metres(const QJsonValue &value)
{
    const auto d = value.toDouble();
    return std::isfinite(d) ? d : 0.0;
}

// Whole metres of a length, 405.9 giving 405. Zero stands for "no usable length", which parse()
// tests before it divides by the result; values too large for int are capped because the cast
// would be undefined.
int truncatedLength(double length)
{
    if (!std::isfinite(length) || length <= 0.0) {
        return 0;
    }
    return length >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(length);
}

// Zero icons mean that nothing is known about the load, not that the coach is empty.
Load::Category loadFromIcons(int icons)
{
    switch (icons) {
    case 0:
        return Load::Unknown;
    case 1:
        return Load::Low;
    case 2:
        return Load::Medium;
    case 3:
        return Load::High;
    case 4:
        return Load::Full;
    }
    return Load::Unknown;
}

// Fills in name, classes, features, load and a missing type of one coach. Classes and features
// start from what the UIC helpers derive from coach number and kind text; the JSON attributes and
// the bit mask then add to them, and both are stored at the end. The type has to be set on the
// section before the call, because the numeric kind is used only where it is still unknown.
void parseCoachDetails(VehicleSection &section, const QJsonObject &wagon, const QString &uicNumber, const QString &kindText)
{
    // A missing or unreadable ranking comes back as 0, which would otherwise become the coach name
    // "0".
    const auto ranking = intValue(wagon.value("ranking"_L1));
    if (ranking > 0) {
        section.setName(QString::number(ranking));
    }

    auto classes = uicCoachClasses(uicNumber, kindText);
    auto features = uicCoachFeatures(uicNumber, kindText);
    // Booleans and numbers share one table. "capacityBicycle" with 6 adds BikeStorage with
    // quantity 6, "capacitySecondClass" with 80 adds only the class, and "hasWifi" with false adds
    // WiFi as unavailable.
    for (const auto &attr : coachAttributes) {
        const auto value = wagon.value(attr.key);
        bool classTrue = false;
        bool featureTrue = false;
        int quantity = 0;
        if (value.isBool()) {
            classTrue = featureTrue = value.toBool();
        } else if (value.isDouble()) {
            const auto n = value.toDouble();
            classTrue = n >= 1.0;
            featureTrue = n != 0.0;
            quantity = intValue(value);
        } else {
            // An absent attribute must not count as false: without this, a coach with no "hasWifi"
            // entry would be shown as having no WiFi.
            continue;
        }
        if (classTrue) {
            classes |= attr.coachClass;
        }
        const auto availability = featureTrue ? attr.whenTrue : attr.whenFalse;
        if (attr.feature != Feature::NoFeature && availability != Feature::Unknown) {
            Feature f(attr.feature, availability);
            f.setQuantity(quantity);
            Feature::addToList(features, f);
        }
    }

    // Each set bit adds its feature: 66 is 64 + 2 and gives Restaurant and WheelchairAccessible. A
    // missing mask reads as 0 and adds nothing.
    const auto featureMask = intValue(wagon.value("features"_L1));
    for (const auto &fb : featureBits) {
        if (featureMask & fb.bit) {
            Feature::addToList(features, Feature(fb.feature, Feature::Available));
        }
    }

    const auto kind = wagon.value("kind"_L1);
    // The kind comes as text or as number. Text has already gone into the UIC helpers, so a number
    // is used here, and only as a fallback that never replaces a type found from the coach number.
    // Other numbers leave the type unknown.
    if (section.type() == VehicleSection::UnknownType && kind.isDouble()) {
        switch (intValue(kind)) {
        case 0:
            section.setType(VehicleSection::PassengerCar);
            break;
        case 1:
            section.setType(VehicleSection::ControlCar);
            break;
        case 256:
            section.setType(VehicleSection::Engine);
            break;
        }
    }

    if (wagon.value("isLocked"_L1).toBool()) {
        section.setDisruptionEffect(Disruption::NoService);
    }
    const auto icons = wagon.value("numPassengerIcons"_L1);
    if (icons.isDouble()) {
        const auto n = intValue(icons);
        // Comparing with the original number rejects what intValue() has altered: 2.5 would arrive
        // as 2 and 3e9 as 0, both within range but not what was sent.
        if (n >= 0 && n <= 4 && n == icons.toDouble()) {
            section.setLoad(loadFromIcons(n));
        }
    }

    section.setClasses(classes);
    section.setSectionFeatures(std::move(features));
}

// Prefixes are compared with case: "S1" gives RapidTransit and "REX 3" gives LocalTrain through
// "RE". A name that matches none, or an empty one, is a plain Train.
Line::Mode modeForTrainName(const QString &name)
{
    for (const auto &p : trainPrefixes) {
        if (name.startsWith(p.prefix)) {
            return p.mode;
        }
    }
    return Line::Train;
}

}

QDateTime OebbVehicleLayoutParser::parseTime(const QDate &date, const QJsonValue &value)
{
    if (!date.isValid()) {
        return {};
    }
    if (value.isObject()) {
        const auto obj = value.toObject();
        // 64 bits: the offsets come from outside and must not overflow
        const qint64 secs = qint64(intValue(obj.value("days"_L1))) * 86400 + qint64(intValue(obj.value("hours"_L1))) * 3600
            + qint64(intValue(obj.value("minutes"_L1))) * 60;
        // as wall-clock time, so that a daylight-saving change plays no part
        auto days = secs / 86400;
        // Division truncates towards zero, so a negative offset needs the correction below. Minus
        // 30 minutes is -1800 seconds: 0 days and a rest of -1800, turned into 84600 on the day
        // before, 23:30. One day, one hour and 30 minutes are 91800 seconds: one day and 5400,
        // 01:30 on the next day.
        auto rest = secs % 86400;
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        // A huge day count can leave the range of QDate, which then gives an invalid date.
        const auto d = date.addDays(days);
        if (!d.isValid()) {
            return {};
        }
        return QDateTime(d, QTime(0, 0).addSecs(static_cast<int>(rest)), timeZone());
    }
    if (value.isString()) {
        const auto text = value.toString();
        if (text.size() <= 2) {
            return {};
        }
        // Drops the first two characters whatever they are, so the text must be longer than that.
        // What is left may be a time with or without seconds, such as "14:05:30" or "14:05".
        const auto timeText = text.mid(2);
        auto time = QTime::fromString(timeText, u"h:mm:ss"_s);
        if (!time.isValid()) {
            time = QTime::fromString(timeText, u"h:mm"_s);
        }
        if (!time.isValid()) {
            return {};
        }
        return QDateTime(date, time, timeZone());
    }
    return {};
}

QTimeZone OebbVehicleLayoutParser::timeZone()
{
    return timeZoneForId("Europe/Vienna");
}

QString OebbVehicleLayoutParser::parsePlatformName(const QJsonObject &platform, const QJsonObject &sectors, const QString &key)
{
    const auto it = platform.constFind(key);
    // Without this check a missing number would turn into a platform named "0".
    if (it == platform.constEnd()) {
        return {};
    }
    auto name = QString::number(intValue(it.value()));
    // Number 5 with the sector text "A-C" gives "5 A-C"; without sector text it stays "5".
    const auto sectorText = sectors.value(key).toString();
    if (!sectorText.isEmpty()) {
        name += QLatin1Char(' ') + sectorText;
    }
    return name;
}

// Departure times are overwritten even when the answer has none, but the arrival time is never set
// here: one that counts for the result was in the stopover before the call.
bool OebbVehicleLayoutParser::parse(Stopover &stopover, const QByteArray &data)
{
    // Unreadable JSON gives an empty object. Every lookup below then falls back to its default, so
    // no separate error path is needed.
    const auto top = QJsonDocument::fromJson(data).object();

    // platform and its sectors, in metres for now
    const auto platformObj = top.value("platform"_L1).toObject();
    Platform platform;
    if (platformObj.contains("platform"_L1)) {
        platform.setName(QString::number(intValue(platformObj.value("platform"_L1))));
    }
    std::vector<PlatformSection> platformSections;
    double sectorTotal = 0.0;
    // Sectors carry only lengths, so each begins where the one before ended: lengths of 60 and 80
    // give 0 to 60 and 60 to 140.
    for (const auto &v : platformObj.value("sectors"_L1).toArray()) {
        const auto sectorObj = v.toObject();
        PlatformSection sector;
        sector.setName(sectorObj.value("name"_L1).toString());
        sector.setBegin(static_cast<float>(sectorTotal));
        sectorTotal += metres(sectorObj.value("length"_L1));
        sector.setEnd(static_cast<float>(sectorTotal));
        platformSections.push_back(std::move(sector));
    }
    // The larger value becomes the scale: sectors adding up to 210 on a platform stated as 200
    // long give 210.
    auto platformLength = truncatedLength(std::max(sectorTotal, metres(platformObj.value("length"_L1))));

    // where and which way the train stands
    const auto trainOnPlatform = top.value("trainOnPlatform"_L1).toObject();
    Vehicle vehicle;
    const auto towardsFirst = trainOnPlatform.value("departureTowardsFirstSector"_L1);
    if (towardsFirst.isBool()) {
        vehicle.setDirection(towardsFirst.toBool() ? Vehicle::Forward : Vehicle::Backward);
    }
    double position = metres(trainOnPlatform.value("position"_L1));
    bool decreasing = false;
    const auto stoppingPoint = platformObj.value("stoppingPoint"_L1).toObject();
    // A stopping point is the more specific source and replaces both the position and the
    // direction taken from "trainOnPlatform".
    if (!stoppingPoint.isEmpty()) {
        position = metres(stoppingPoint.value("distance"_L1));
        const auto backward = stoppingPoint.value("direction"_L1).toString() == "Back"_L1;
        vehicle.setDirection(backward ? Vehicle::Backward : Vehicle::Forward);
        // Here the stopping point marks the high end of the train, so coaches are laid out towards
        // lower positions.
        decreasing = backward && stoppingPoint.value("position"_L1).toString() == "Top"_L1;
    }

    std::vector<VehicleSection> sections;
    for (const auto &v : top.value("train"_L1).toObject().value("wagons"_L1).toArray()) {
        const auto wagon = v.toObject();
        const auto uicNumber = wagon.value("uicNumber"_L1).toString();
        const auto kind = wagon.value("kind"_L1);
        const auto kindText = kind.isString() ? kind.toString() : QString();

        VehicleSection section;
        section.setType(uicCoachType(uicNumber, kindText));
        section.setDeckCount(uicCoachDeckCount(uicNumber, kindText));
        if (section.type() == VehicleSection::Engine) {
            section.setConnectedSides(VehicleSection::NoSide);
        } else {
            parseCoachDetails(section, wagon, uicNumber, kindText);
        }

        const auto length = metres(wagon.value("lengthOverBuffers"_L1));
        // Begin is the lower position in both cases. Counting down from 300 with a 26 m coach
        // gives 274 to 300, and the next coach ends at 274.
        if (decreasing) {
            section.setPlatformPositionEnd(static_cast<float>(position));
            position -= length;
            section.setPlatformPositionBegin(static_cast<float>(position));
        } else {
            section.setPlatformPositionBegin(static_cast<float>(position));
            position += length;
            section.setPlatformPositionEnd(static_cast<float>(position));
        }
        sections.push_back(std::move(section));
    }

    // With no platform length given, the far end of the train takes its place: a start at 10 and
    // four coaches of 25 m give 110. Counting down, the last position is the near end and can't
    // serve as a length.
    if (!decreasing && platformLength == 0) {
        platformLength = truncatedLength(position);
    }
    if (platformLength > 0) {
        // Turns metres into fractions of the platform length. This has to wait until here because
        // the length may come from the last coach. Sectors and coaches need the same divisor to
        // stay aligned.
        const auto scale = static_cast<float>(platformLength);
        for (auto &s : platformSections) {
            s.setBegin(s.begin() / scale);
            s.setEnd(s.end() / scale);
        }
        for (auto &s : sections) {
            s.setPlatformPositionBegin(s.platformPositionBegin() / scale);
            s.setPlatformPositionEnd(s.platformPositionEnd() / scale);
        }
        platform.setLength(platformLength);
    }
    platform.setSections(std::move(platformSections));
    vehicle.setSections(std::move(sections));

    // train and stop
    const auto info = top.value("timeTableInfo"_L1).toObject();
    Location stop;
    stop.setType(Location::Stop);
    stop.setName(info.value("stationName"_L1).toString());

    Line line;
    auto trainName = info.value("trainName"_L1).toString();
    if (trainName.isEmpty()) {
        trainName = info.value("renderedTrainName"_L1).toString();
    }
    line.setName(trainName);
    line.setMode(modeForTrainName(trainName));
    Route route;
    // These lines run many trains under one name, so the train number goes into the route name to
    // tell them apart.
    if (line.mode() == Line::LocalTrain || line.mode() == Line::RapidTransit) {
        route.setName(QString::number(intValue(info.value("trainNr"_L1))));
    }
    route.setLine(line);
    stopover.setRoute(route);
    stopover.setStopPoint(stop);

    // times
    const auto date = QDate::fromString(info.value("date"_L1).toString(), u"yyyy-MM-dd"_s);
    const auto time = info.value("time"_L1);
    if (time.isObject()) {
        const auto timeObj = time.toObject();
        stopover.setScheduledDepartureTime(parseTime(date, timeObj.value("scheduled"_L1)));
        stopover.setExpectedDepartureTime(parseTime(date, timeObj.value("reported"_L1)));
    } else {
        stopover.setScheduledDepartureTime(parseTime(date, time));
        stopover.setExpectedDepartureTime(parseTime(date, time));
    }

    // platform names
    const auto platformName = info.value("platform"_L1);
    if (platformName.isObject()) {
        const auto sectorsObj = info.value("sectors"_L1).toObject();
        stopover.setScheduledPlatform(parsePlatformName(platformName.toObject(), sectorsObj, u"scheduled"_s));
        stopover.setExpectedPlatform(parsePlatformName(platformName.toObject(), sectorsObj, u"reported"_s));
    } else if (platformName.isString()) {
        stopover.setScheduledPlatform(platformName.toString());
    }

    const auto empty = vehicle.isEmpty() && platform.isEmpty();
    stopover.setVehicleLayout(vehicle);
    stopover.setPlatformLayout(platform);
    return !empty || stopover.scheduledArrivalTime().isValid() || stopover.scheduledDepartureTime().isValid();
}
