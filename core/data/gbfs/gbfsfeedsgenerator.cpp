// Host tool: builds the built-in list of sharing systems (gbfs-feeds.json) from the public
// table of GBFS systems (CSV) and the geonames.org city table shipped with libgeonames.
//
// The table gives no areas, so each system's area is estimated from its "Location": the
// most populous city of that name in the row's country, with a box of about 20 km around
// it. Rows whose discovery address is not https, that need authentication, or whose
// location matches no city are left out.
//
// usage: gbfsfeedsgenerator <systems.csv> <gbfs-feeds.json>

#include "gbfs_p.h"

#include <geonames.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double halfBoxMetres = 10000.0;
constexpr double metresPerDegreeLatitude = 111195.0;

struct City {
    double latitude = 0.0;
    double longitude = 0.0;
    unsigned population = 0;
};

struct System {
    QString id;
    QUrl discoveryUrl;
    double west, south, east, north;
};

// RFC 4180: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<QStringList> parseCsv(const QString &text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.push_back(field);
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

// Latin letters that have no decomposition into a base letter and an accent.
constexpr struct {
    char16_t letter;
    const char *replacement;
} plainLetters[] = {
    {u'ß', "ss"}, {u'æ', "ae"}, {u'ð', "d"}, {u'ø', "o"}, {u'þ', "th"}, {u'đ', "d"}, {u'ı', "i"}, {u'ł', "l"}, {u'œ', "oe"},
};

// Names compared without accents, case and punctuation: "Wurzburg" finds "Würzburg".
QString matchKey(const QString &name)
{
    const auto decomposed = name.toCaseFolded().normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isMark()) {
            continue;
        }
        const auto plain = std::find_if(std::begin(plainLetters), std::end(plainLetters), [c](const auto &entry) {
            return entry.letter == c.unicode();
        });
        if (plain != std::end(plainLetters)) {
            key += QLatin1StringView(plain->replacement);
        } else {
            key += c.isLetterOrNumber() ? c : QChar(u' ');
        }
    }
    return key.simplified();
}

QString cityKey(const QString &countryCode, const QString &name)
{
    return countryCode.toUpper() + u'\t' + matchKey(name);
}

// sorted, so that a name can also be found as the first words of a city's name
using CityTable = std::map<QString, City>;

CityTable loadCities()
{
    CityTable cities;
    const int count = geonames_get_n_cities();
    for (int i = 0; i < count; ++i) {
        GeonamesCity *entry = geonames_get_city(i);
        if (!entry) {
            continue;
        }
        const City city{geonames_city_get_latitude(entry), geonames_city_get_longitude(entry), geonames_city_get_population(entry)};
        const auto key = cityKey(QString::fromUtf8(geonames_city_get_country_code(entry)), QString::fromUtf8(geonames_city_get_name(entry)));
        geonames_city_free(entry);
        auto [it, inserted] = cities.try_emplace(key, city);
        if (!inserted && it->second.population < city.population) {
            it->second = city;
        }
    }
    return cities;
}

// The location as written, then its parts: "Eugene, OR" -> "Eugene", "Lalandia (Rødby)" ->
// "Lalandia", "Rødby", "A / B" -> "A", "B".
QStringList locationCandidates(const QString &location)
{
    QStringList candidates{location};
    const auto add = [&candidates](const QString &part) {
        const auto trimmed = part.trimmed();
        if (!trimmed.isEmpty() && !candidates.contains(trimmed)) {
            candidates.push_back(trimmed);
        }
    };
    if (const auto comma = location.indexOf(u','); comma > 0) {
        add(location.left(comma));
    }
    if (const auto open = location.indexOf(u'('); open >= 0) {
        add(location.left(open));
        const auto close = location.indexOf(u')', open);
        add(location.mid(open + 1, close < 0 ? -1 : close - open - 1));
    }
    for (const auto &part : location.split(u'/')) {
        add(part);
    }
    return candidates;
}

// The city of that name in that country, else the most populous one whose name begins with
// it as whole words ("Frankfurt" -> "Frankfurt am Main").
const City *findCity(const CityTable &cities, const QString &countryCode, const QString &name)
{
    const auto key = cityKey(countryCode, name);
    if (key.endsWith(u'\t')) {
        return nullptr;
    }
    if (const auto it = cities.find(key); it != cities.end()) {
        return &it->second;
    }
    const QString prefix = key + u' ';
    const City *best = nullptr;
    for (auto it = cities.lower_bound(prefix); it != cities.end() && it->first.startsWith(prefix); ++it) {
        if (!best || best->population < it->second.population) {
            best = &it->second;
        }
    }
    return best;
}

// Same derivation as GBFSService::generateSystemId().
QString generatedSystemId(const QUrl &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toString().toUtf8(), QCryptographicHash::Sha1).toBase64(QByteArray::Base64UrlEncoding));
}

QJsonValue rounded(double value)
{
    return std::round(value * 100.0) / 100.0;
}

}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <systems.csv> <gbfs-feeds.json>\n", argv[0]);
        return 1;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QFile::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    auto rows = parseCsv(QString::fromUtf8(in.readAll()));
    if (rows.empty()) {
        std::fprintf(stderr, "%s: no rows\n", argv[1]);
        return 1;
    }
    const auto header = rows.front();
    rows.erase(rows.begin());
    const auto column = [&header](QLatin1StringView name) {
        return header.indexOf(QString(name));
    };
    const auto countryCol = column("Country Code"_L1);
    const auto locationCol = column("Location"_L1);
    const auto idCol = column("System ID"_L1);
    const auto urlCol = column("Auto-Discovery URL"_L1);
    const auto authCol = column("Authentication Type"_L1);
    if (countryCol < 0 || locationCol < 0 || idCol < 0 || urlCol < 0 || authCol < 0) {
        std::fprintf(stderr, "%s: missing columns\n", argv[1]);
        return 1;
    }

    const auto cities = loadCities();
    std::vector<System> systems;
    int notHttps = 0, withAuthentication = 0, noCity = 0;
    for (const auto &row : rows) {
        if (row.size() != header.size()) {
            continue;
        }
        const QUrl url(row[urlCol].trimmed(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != "https"_L1 || url.host().isEmpty()) {
            ++notHttps;
            continue;
        }
        if (!row[authCol].trimmed().isEmpty()) {
            ++withAuthentication;
            continue;
        }
        const City *city = nullptr;
        for (const auto &candidate : locationCandidates(row[locationCol].trimmed())) {
            if ((city = findCity(cities, row[countryCol].trimmed(), candidate))) {
                break;
            }
        }
        if (!city) {
            ++noCity;
            std::fprintf(stderr, "no city: %s %s (%s)\n", qPrintable(row[countryCol]), qPrintable(row[locationCol]), qPrintable(row[idCol]));
            continue;
        }
        const auto dLat = halfBoxMetres / metresPerDegreeLatitude;
        const auto dLon = dLat / std::cos(city->latitude * M_PI / 180.0);
        // rounded outward to 0.01 degree
        systems.push_back({row[idCol].trimmed(),
                           url,
                           std::max(-180.0, std::floor((city->longitude - dLon) * 100.0) / 100.0),
                           std::max(-90.0, std::floor((city->latitude - dLat) * 100.0) / 100.0),
                           std::min(180.0, std::ceil((city->longitude + dLon) * 100.0) / 100.0),
                           std::min(90.0, std::ceil((city->latitude + dLat) * 100.0) / 100.0)});
    }

    // ids that could leave the cache directories, or that several rows share, are replaced
    std::map<QString, int> idCount;
    for (const auto &system : systems) {
        ++idCount[system.id];
    }
    int generatedIds = 0;
    for (auto &system : systems) {
        if (!Movari::GBFS::isUsableSystemId(system.id) || idCount[system.id] > 1) {
            system.id = generatedSystemId(system.discoveryUrl);
            ++generatedIds;
        }
    }
    std::sort(systems.begin(), systems.end(), [](const System &lhs, const System &rhs) {
        return lhs.id < rhs.id;
    });
    systems.erase(std::unique(systems.begin(), systems.end(), [](const System &lhs, const System &rhs) {
        return lhs.id == rhs.id;
    }), systems.end());

    // one object a line, so that changes to the list read well in a diff
    QByteArray out = "[\n";
    for (std::size_t i = 0; i < systems.size(); ++i) {
        const auto &system = systems[i];
        const QJsonObject box{{"x1"_L1, rounded(system.west)}, {"y1"_L1, rounded(system.south)},
                              {"x2"_L1, rounded(system.east)}, {"y2"_L1, rounded(system.north)}};
        const QJsonObject obj{{"boudingBox"_L1, box}, {"discoveryUrl"_L1, system.discoveryUrl.toString()}, {"systemId"_L1, system.id}};
        out += QJsonDocument(obj).toJson(QJsonDocument::Compact);
        out += i + 1 < systems.size() ? ",\n" : "\n";
    }
    out += "]\n";

    QFile outFile(QString::fromLocal8Bit(argv[2]));
    if (!outFile.open(QFile::WriteOnly | QFile::Truncate) || outFile.write(out) != out.size()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], qPrintable(outFile.errorString()));
        return 1;
    }
    std::fprintf(stderr, "%d rows: %zu shipped (%d with generated ids); left out: %d not https, %d with authentication, %d without a matching city\n",
                 int(rows.size()), systems.size(), generatedIds, notHttps, withAuthentication, noCity);
    return 0;
}
