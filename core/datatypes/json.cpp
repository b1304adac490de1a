/*
 * Converts gadgets and single values to JSON and back by way of Qt's property system. Writing goes
 * through the properties of the meta object and turns each value into JSON by its type; reading
 * goes through the keys of the JSON object, finds the property of that name and converts by the
 * property's type. A null value is left out when writing, and a missing key leaves the property
 * untouched when reading, so absent fields keep the gadget's defaults. The two directions have to
 * stay in step: a form added to variantToJson() needs its counterpart in jsonToPropertyValue().
 */
#include "json_p.h"

#include "logging_p.h"
#include "timezonetable_p.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QRectF>
#include <QUrl>

using namespace Movari;

QJsonValue Movari::dateTimeToJson(const QDateTime &dt)
{
    if (!dt.isValid()) {
        return {};
    }
    // ISO text carries just an offset, which can't tell which zone it came from, so a named zone
    // needs its id stored beside it. UTC, fixed-offset and local times fit into the plain string.
    // Qt::ISODate has no milliseconds, so these are lost in either form.
    if (dt.timeSpec() == Qt::TimeZone) {
        return QJsonObject{
            {QLatin1String("value"), dt.toString(Qt::ISODate)},
            {QLatin1String("timezone"), QString::fromUtf8(dt.timeZone().id())},
        };
    }
    return dt.toString(Qt::ISODate);
}

QDateTime Movari::dateTimeFromJson(const QJsonValue &value)
{
    if (value.isString()) {
        return QDateTime::fromString(value.toString(), Qt::ISODate);
    }
    if (!value.isObject()) {
        return {};
    }

    const auto obj = value.toObject();
    auto dt = QDateTime::fromString(obj.value(QLatin1String("value")).toString(), Qt::ISODate);
    const auto tz = timeZoneForId(obj.value(QLatin1String("timezone")).toString().toUtf8());
    if (!dt.isValid() || !tz.isValid()) {
        // an unknown zone must not invalidate an otherwise complete time
        return dt;
    }
    // the value carries the zone's own offset: converting keeps the instant even
    // in the hour that repeats when daylight saving time ends
    if (dt.timeSpec() == Qt::LocalTime) {
        // Text without an offset is wall-clock time at the place: 14:30 with Europe/Berlin stays
        // 14:30 and is only given the zone.
        dt.setTimeZone(tz);
        return dt;
    }
    // Text with an offset names an instant: 12:00Z in July with Europe/Berlin becomes 14:00 there.
    return dt.toTimeZone(tz);
}

QStringList Movari::jsonArrayToStringList(const QJsonValue &value)
{
    const auto array = value.toArray();
    QStringList l;
    l.reserve(array.size());
    // An element that isn't a string becomes an empty string, so positions and length match the
    // array. A value that isn't an array gives an empty list.
    for (const auto &v : array) {
        l.push_back(v.toString());
    }
    return l;
}

QString Movari::localizedJsonString(const QJsonObject &obj, QLatin1StringView key)
{
    const auto locale = QLocale().name();
    auto it = obj.constFind(QString(key + QLatin1Char('[') + locale + QLatin1Char(']')));
    if (it != obj.constEnd()) {
        return it.value().toString();
    }
    // With the locale de_AT this second try looks for key[de]. A locale name without an underscore
    // gives -1, for which left() returns the whole name, so the first lookup is simply repeated.
    const auto idx = locale.indexOf(QLatin1Char('_'));
    it = obj.constFind(QString(key + QLatin1Char('[') + QStringView(locale).left(idx) + QLatin1Char(']')));
    if (it != obj.constEnd()) {
        return it.value().toString();
    }
    return obj.value(key).toString();
}

static bool isEnumMetaType(QMetaType mt)
{
    return mt.flags() & QMetaType::IsEnumeration;
}

QJsonValue Movari::variantToJson(const QVariant &value)
{
    // Types with a fixed JSON form are settled here. Enumerations and lists have no type id known
    // in advance and are recognised after the switch.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const auto d = value.toDouble();
        // JSON has no NaN. A location without a coordinate holds NaN in both components, and this
        // is what keeps them out of its JSON.
        return std::isnan(d) ? QJsonValue() : QJsonValue(d);
    }
    case QMetaType::QString: {
        const auto s = value.toString();
        return s.isEmpty() ? QJsonValue() : QJsonValue(s);
    }
    case QMetaType::QDateTime:
        return dateTimeToJson(value.toDateTime());
    case QMetaType::QUrl: {
        const auto url = value.toUrl();
        return url.isValid() ? QJsonValue(url.toString()) : QJsonValue();
    }
    case QMetaType::QRectF: {
        const auto r = value.toRectF();
        // The rectangle is stored as two corners, not as position and size: left 10 and width 30
        // give x1 10 and x2 40, and jsonToPropertyValue() gets the width back as 40 - 10.
        return QJsonObject{
            {QLatin1String("x1"), r.left()},
            {QLatin1String("y1"), r.top()},
            {QLatin1String("x2"), r.left() + r.width()},
            {QLatin1String("y2"), r.top() + r.height()},
        };
    }
    case QMetaType::QColor: {
        const auto c = value.value<QColor>();
        return c.isValid() ? QJsonValue(c.name()) : QJsonValue();
    }
    default:
        break;
    }

    // The variant can turn an enumeration into its key name only with the meta object that
    // declares it.
    if (isEnumMetaType(value.metaType()) && value.metaType().metaObject()) {
        return value.toString();
    }
    if (value.canConvert<QVariantList>()) {
        const auto list = value.value<QVariantList>();
        if (list.isEmpty()) {
            return {};
        }
        QJsonArray array;
        for (const auto &v : list) {
            // Elements without a JSON form are kept as null, unlike properties, so the indexes of
            // the others don't shift.
            array.push_back(variantToJson(v));
        }
        return array;
    }
    return {};
}

// Names of the set flags in declaration order; 0 is the name of the 0-valued enumerator.
static QString flagsToString(const QMetaEnum &me, int value)
{
    // Without an enumerator of value 0, valueToKey() returns null and the result is an empty
    // string.
    if (value == 0) {
        return QString::fromUtf8(me.valueToKey(0));
    }
    QString s;
    for (int i = 0; i < me.keyCount(); ++i) {
        const auto k = me.value(i);
        // An enumerator of value 0 would match any value, so it is skipped. Enumerators that
        // combine several bits are listed along with their parts: with A = 1, B = 2 and AB = 3,
        // the value 3 gives "A|B|AB", which keysToValue() combines to 3 again.
        if (k != 0 && (value & k) == k) {
            if (!s.isEmpty()) {
                s += QLatin1Char('|');
            }
            s += QLatin1String(me.key(i));
        }
    }
    return s;
}

QJsonObject Movari::gadgetToJson(const QMetaObject &mo, const void *gadget)
{
    QJsonObject obj;
    for (int i = 0; i < mo.propertyCount(); ++i) {
        const auto prop = mo.property(i);
        // Derived properties such as Line's hasColor or logo are declared STORED false and are
        // skipped here, as are read-only ones. gadgetFromJson() applies the same test, so such
        // keys are ignored on input too.
        if (!prop.isStored() || !prop.isWritable()) {
            continue;
        }
        const auto value = prop.readOnGadget(gadget);
        // Flags have to be tested first, because isEnumType() is true for them as well.
        if (prop.isFlagType()) {
            obj.insert(QLatin1String(prop.name()), flagsToString(prop.enumerator(), value.toInt()));
        } else if (!prop.isEnumType() && isEnumMetaType(prop.metaType())) {
            // The property has no enumerator of its own for this type, for instance because a
            // namespace declares it as with Load::Category, so the name comes from the variant.
            obj.insert(QLatin1String(prop.name()), value.toString());
        } else if (!prop.isEnumType()) {
            const auto v = variantToJson(value);
            if (!v.isNull()) {
                obj.insert(QLatin1String(prop.name()), v);
            }
        } else {
            // Enumerations are written even at their default value. Callers that don't want that
            // remove the key afterwards, as Line::toJson() does with "mode".
            obj.insert(QLatin1String(prop.name()), QString::fromUtf8(prop.enumerator().valueToKey(value.toInt())));
        }
    }
    return obj;
}

// Enumeration storage can be narrower than int: build the variant in the property's own type.
static QVariant enumVariant(QMetaType mt, int value)
{
    // QVariant copies as many bytes from the pointer as the type is large. Passing the address of
    // an int for an 8-byte enumeration would read past it, and for a narrower one the bytes taken
    // would depend on the byte order.
    switch (mt.sizeOf()) {
    case 1: {
        const auto v = static_cast<qint8>(value);
        return QVariant(mt, &v);
    }
    case 2: {
        const auto v = static_cast<qint16>(value);
        return QVariant(mt, &v);
    }
    case 8: {
        const auto v = static_cast<qint64>(value);
        return QVariant(mt, &v);
    }
    default:
        return QVariant(mt, &value);
    }
}

static QVariant jsonToPropertyValue(const QMetaProperty &prop, const QJsonValue &value)
{
    // The conversions of QJsonValue don't fail: a value of the wrong JSON type gives 0, false or
    // an empty string, which then overwrites what the property held.
    switch (prop.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
        return jsonArrayToStringList(value);
    case QMetaType::QDateTime:
        return dateTimeFromJson(value);
    case QMetaType::QUrl:
        return QUrl(value.toString(), QUrl::TolerantMode);
    case QMetaType::QRectF: {
        const auto obj = value.toObject();
        const auto x1 = obj.value(QLatin1String("x1")).toDouble();
        const auto y1 = obj.value(QLatin1String("y1")).toDouble();
        return QRectF(x1, y1, obj.value(QLatin1String("x2")).toDouble() - x1, obj.value(QLatin1String("y2")).toDouble() - y1);
    }
    case QMetaType::QColor:
        return QColor::fromString(value.toString());
    default:
        // A type without a conversion gives a default-constructed value, so its property is reset
        // and not left alone.
        return QVariant(prop.metaType());
    }
}

void Movari::gadgetFromJson(const QMetaObject &mo, const QJsonObject &obj, void *gadget)
{
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        // Unknown keys are skipped, so JSON with additional fields can still be read.
        const auto idx = mo.indexOfProperty(it.key().toUtf8().constData());
        if (idx < 0) {
            continue;
        }
        const auto prop = mo.property(idx);
        if (!prop.isStored() || !prop.isWritable()) {
            continue;
        }

        const auto value = it.value();
        // As in gadgetToJson(), flags go before enumerations. keysToValue() takes several names
        // joined by "|", the form that flagsToString() writes.
        if (prop.isFlagType() && value.isString()) {
            const auto v = prop.enumerator().keysToValue(value.toString().toUtf8().constData());
            prop.writeOnGadget(gadget, enumVariant(prop.metaType(), v));
        } else if (prop.isEnumType() && value.isString()) {
            const auto v = prop.enumerator().keyToValue(value.toString().toUtf8().constData());
            prop.writeOnGadget(gadget, enumVariant(prop.metaType(), v));
        } else if (isEnumMetaType(prop.metaType()) && value.isString()) {
            // an enumeration declared elsewhere (e.g. in a namespace) that the property can't resolve itself
            const auto *enumMo = prop.metaType().metaObject();
            if (!enumMo) {
                qCWarning(coreLog) << "No meta object found for enum type:" << prop.typeName();
                continue;
            }
            // indexOfEnumerator() wants the bare name. For the type Movari::Load::Category the
            // class name is Movari::Load with 12 characters; skipping these and the two colons
            // leaves Category.
            const auto enumName = QByteArray(prop.typeName()).mid(qstrlen(enumMo->className()) + 2);
            const auto enumIdx = enumMo->indexOfEnumerator(enumName.constData());
            if (enumIdx < 0) {
                qCWarning(coreLog) << "Could not find QMetaEnum for" << prop.typeName();
                continue;
            }
            bool ok = false;
            const auto v = enumMo->enumerator(enumIdx).keyToValue(value.toString().toUtf8().constData(), &ok);
            // A name that this enumeration doesn't have leaves the property as it was, and reading
            // goes on with the next key.
            if (!ok) {
                qCWarning(coreLog) << "Unknown enum value" << value.toString() << "for" << prop.typeName();
                continue;
            }
            prop.writeOnGadget(gadget, enumVariant(prop.metaType(), v));
        } else if (prop.isEnumType() || isEnumMetaType(prop.metaType())) {
            // numbers are not accepted for enumerations
            prop.writeOnGadget(gadget, enumVariant(prop.metaType(), 0));
        } else {
            prop.writeOnGadget(gadget, jsonToPropertyValue(prop, value));
        }
    }
}

void Movari::gadgetFromVariantMap(const QMetaObject &mo, const QVariantMap &map, void *gadget)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        const auto idx = mo.indexOfProperty(it.key().toUtf8().constData());
        if (idx < 0) {
            continue;
        }
        const auto prop = mo.property(idx);
        if (prop.isStored()) {
            // The values are already typed variants, so no JSON conversion is involved.
            // writeOnGadget() converts where QVariant can and returns false otherwise, also for a
            // read-only property; the result is not looked at, so such an entry has no effect.
            prop.writeOnGadget(gadget, it.value());
        }
    }
}
