/*
 * Turns a GeoJSON answer into equipment locations and the attributions that go with them.
 * parseEquipmentInfos() first indexes the licences by organisation, then walks the features once
 * and drops those without a point, with an outdated status or of another category. A licence is
 * handed out when the first kept feature of its organisation turns up. Results are appended to the
 * caller's struct, and missing members lead to empty values, not to failure.
 */
#include "accessibilitycloudparser.h"

#include "equipment.h"
#include "geojson_p.h"
#include "logging_p.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

bool Movari::parseEquipmentInfos(EquipmentInfoResult &result, const QByteArray &data)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(coreLog) << "Unreadable equipment answer:" << error.errorString();
        return false;
    }
    if (!doc.isObject()) {
        qCDebug(coreLog) << "Unreadable equipment answer: no JSON object";
        return false;
    }
    const auto top = doc.object();

    // licence per organisation; each is handed out once, to the first equipment of its organisation
    QHash<QString, Attribution> licenses;
    // A missing member reads as an empty object, so an answer without licences still yields its
    // equipment, just without attributions.
    const auto licenseObjects = top.value("related"_L1).toObject().value("licenses"_L1).toObject();
    for (auto it = licenseObjects.begin(); it != licenseObjects.end(); ++it) {
        const auto license = it.value().toObject();
        Attribution attr;
        attr.setLicense(license.value("name"_L1).toString());
        attr.setLicenseUrl(QUrl(license.value("websiteURL"_L1).toString()));
        licenses.insert(license.value("organizationId"_L1).toString(), attr);
    }

    // Taken once, so that the age of each feature is measured against the same instant.
    const auto now = QDateTime::currentDateTimeUtc();
    const auto features = top.value("features"_L1).toArray();
    for (const auto &value : features) {
        const auto feature = value.toObject();
        const auto point = readGeoJsonPoint(feature.value("geometry"_L1).toObject());
        if (point.isNull()) {
            continue;
        }
        const auto properties = feature.value("properties"_L1).toObject();
        // a status older than a day says nothing about now
        const auto lastUpdate = QDateTime::fromString(properties.value("lastUpdate"_L1).toString(), Qt::ISODate);
        // A status from 25 hours ago is dropped, one from 23 hours ago is kept. A missing or
        // unreadable time is not valid and doesn't exclude the feature.
        if (lastUpdate.isValid() && lastUpdate.addDays(1) < now) {
            continue;
        }

        Equipment equipment;
        const auto category = properties.value("category"_L1).toString();
        if (category == "elevator"_L1) {
            equipment.setType(Equipment::Elevator);
        } else if (category == "escalator"_L1) {
            equipment.setType(Equipment::Escalator);
        } else {
            continue;
        }
        equipment.setDisruptionEffect(properties.value("isWorking"_L1).toBool() ? Disruption::NormalService : Disruption::NoService);
        equipment.addNote(properties.value("lastDisruptionProperties"_L1).toObject().value("stateExplanation"_L1).toString());

        Location loc;
        loc.setType(Location::Equipment);
        // GeoJSON puts longitude first, so x is the longitude, while setCoordinate() is given the
        // latitude first.
        loc.setCoordinate(float(point.y()), float(point.x()));
        // The source is part of the identifier because two sources may use the same original id:
        // source "a" with id "7" gives "a:7".
        loc.setIdentifier(u"a11ycloud"_s, properties.value("sourceId"_L1).toString() + u':' + properties.value("originalId"_L1).toString());
        loc.setName(properties.value("description"_L1).toString());
        loc.setData(QVariant::fromValue(equipment));
        result.locations.push_back(std::move(loc));

        // The organisation's name is taken from the feature, since the licence entry above was
        // filled with the licence's name and URL only. Erasing the entry makes later features of
        // the same organisation find nothing, which keeps the attributions free of repeats.
        const auto license = licenses.find(properties.value("sourceOrganizationId"_L1).toString());
        if (license != licenses.end()) {
            license->setName(properties.value("organizationName"_L1).toString());
            result.attributions.push_back(*license);
            licenses.erase(license);
        }
    }
    return true;
}
