/*
 * Provides what the network backends share: their stored settings, default query methods that
 * decline, the TLS and user agent setup of requests, sending through RequestWatch, and dumps of
 * the traffic. Setters fill the private object, and the apply and log methods read it later, so
 * certificates and confidential names have to be set before the first request they concern. Dumps
 * are written only while MOVARI_LOG_DIR has a value, into one subdirectory per backend identifier.
 * The request deadline is shared by all backends in the process.
 */
#include "abstractbackend.h"
#include "logging_p.h"
#include "reply.h"
#include "requestwatch_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrl>

#include <atomic>

using namespace Movari;

namespace Movari {
class AbstractBackendPrivate
{
public:
    // Also the name of the dump directory, see dumpFileBase() for the values it rejects.
    QString backendId;
    Attribution attribution;
    QTimeZone timeZone;
    QStringList supportedLanguages;
    // Written by both setCustomCaCertificate() and setPkcs12(); the later successful call replaces
    // the list.
    QList<QSslCertificate> customCaCertificates;
    QSslCertificate clientCertificate;
    QSslKey privateKey;
    QString customCaCertificateName;
    QString pkcs12Name;
    // values the dumps must never contain, beyond the fixed ones
    QList<QByteArray> confidentialHeaders;
    // Compared with exact case, unlike the header names above.
    QStringList confidentialQueryItems;

    [[nodiscard]] bool isConfidentialHeader(const QByteArray &name) const;
    [[nodiscard]] bool isConfidentialQueryItem(const QString &name) const;
    [[nodiscard]] QString dumpUrl(QUrl url) const;
    [[nodiscard]] QString dumpFileBase(const char *typeName, std::initializer_list<const char *> suffixes) const;
};
}

namespace {
// File names are appended directly, so the trailing slash is needed.
constexpr QLatin1StringView certificatePath(":/org.halvo.movari/network-certificates/");
constexpr QLatin1StringView fallbackVersion("24.05.2");
// data() of this view is passed on as a C string. That works because the view covers a whole
// literal with its terminating zero.
constexpr QLatin1StringView logDirVariable("MOVARI_LOG_DIR");

// long enough for a slow service's large answer, short enough that a stalled one ends a query
constexpr std::chrono::milliseconds defaultRequestDeadline{30000};
// Zero means no override. It is atomic so that it can be set while another thread reads it.
std::atomic<std::chrono::milliseconds::rep> requestDeadlineOverride{0};

// "Movari::JourneyRequest" has its last "::" at 6, so the part from 8 on is returned:
// "JourneyRequest". The result points into typeName and must not outlive it.
QLatin1StringView withoutNamespace(const char *typeName)
{
    QLatin1StringView name(typeName);
    const auto pos = name.lastIndexOf(QLatin1StringView("::"));
    return pos < 0 ? name : name.sliced(pos + 2);
}
}

// HTTP header names are case-insensitive, so "authorization" has to match as well.
bool AbstractBackendPrivate::isConfidentialHeader(const QByteArray &name) const
{
    if (name.compare("Authorization", Qt::CaseInsensitive) == 0) {
        return true;
    }
    return std::any_of(confidentialHeaders.begin(), confidentialHeaders.end(), [&name](const auto &h) {
        return h.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool AbstractBackendPrivate::isConfidentialQueryItem(const QString &name) const
{
    return name == QLatin1String("appToken") || confidentialQueryItems.contains(name);
}

// Blanks the values of confidential query items but keeps their names: "a=1&appToken=xyz" becomes
// "a=1&appToken=". The URL is taken by value, so the request itself is not altered.
QString AbstractBackendPrivate::dumpUrl(QUrl url) const
{
    if (!url.hasQuery()) {
        return url.toString();
    }
    // work on the encoded text so that everything but the blanked values stays as sent
    auto items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    bool changed = false;
    for (auto &item : items) {
        const auto eq = item.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? item : item.left(eq);
        // The key is decoded for the comparison only, so a percent-encoded spelling of a
        // confidential name is recognized too.
        if (isConfidentialQueryItem(QUrl::fromPercentEncoding(key.toUtf8()))) {
            item = key + QLatin1Char('=');
            changed = true;
        }
    }
    if (changed) {
        url.setQuery(items.join(QLatin1Char('&')));
    }
    return url.toString();
}

// Returns the common start of the file names of one dump and creates the directory for it. An
// empty result means that nothing may be written, and callers have to check for it.
QString AbstractBackendPrivate::dumpFileBase(const char *typeName, std::initializer_list<const char *> suffixes) const
{
    // the identifier is a path component: nothing that leaves the log directory
    if (backendId.isEmpty() || backendId == QLatin1String(".") || backendId == QLatin1String("..")
        || backendId.contains(QLatin1Char('/')) || backendId.contains(QLatin1Char('\\'))) {
        qCWarning(coreLog) << "Not logging requests of backend with unusable identifier" << backendId;
        return {};
    }
    const QString dir = qEnvironmentVariable(logDirVariable.data()) + QLatin1Char('/') + backendId + QLatin1Char('/');
    QDir().mkpath(dir);
    const auto stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddThhmmss.zzz"));
    const auto name = withoutNamespace(typeName);
    QString base = dir + stamp + QLatin1Char('-') + name;
    // two dumps within the same millisecond get a sequence number rather than overwriting each other
    for (int n = 1; std::any_of(suffixes.begin(), suffixes.end(), [&base](const char *s) { return QFile::exists(base + QLatin1String(s)); }); ++n) {
        base = dir + stamp + QLatin1Char('_') + QString::number(n) + QLatin1Char('-') + name;
    }
    return base;
}

AbstractBackend::AbstractBackend()
    : d(std::make_unique<AbstractBackendPrivate>())
{
}

// Defaulted here, where the private class is complete, because deleting it needs the full type.
AbstractBackend::~AbstractBackend() = default;

void AbstractBackend::init()
{
}

AbstractBackend::Capabilities AbstractBackend::capabilities() const
{
    return {};
}

bool AbstractBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(location)
    Q_UNUSED(type)
    return false;
}

// The default declines: it leaves the reply alone, sends nothing and returns false. The other
// query methods below do the same, so a backend overrides only what it supports.
bool AbstractBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    Q_UNUSED(request)
    Q_UNUSED(reply)
    Q_UNUSED(nam)
    return false;
}

bool AbstractBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    Q_UNUSED(request)
    Q_UNUSED(reply)
    Q_UNUSED(nam)
    return false;
}

bool AbstractBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    Q_UNUSED(request)
    Q_UNUSED(reply)
    Q_UNUSED(nam)
    return false;
}

bool AbstractBackend::queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const
{
    Q_UNUSED(request)
    Q_UNUSED(reply)
    Q_UNUSED(nam)
    return false;
}

QString AbstractBackend::backendId() const
{
    return d->backendId;
}

void AbstractBackend::setBackendId(const QString &backendId)
{
    d->backendId = backendId;
}

QTimeZone AbstractBackend::timeZone() const
{
    return d->timeZone;
}

void AbstractBackend::setTimeZone(const QTimeZone &tz)
{
    d->timeZone = tz;
}

QStringList AbstractBackend::supportedLanguages() const
{
    return d->supportedLanguages;
}

// The order matters: preferredLanguage() falls back to the first entry.
void AbstractBackend::setSupportedLanguages(const QStringList &langs)
{
    d->supportedLanguages = langs;
}

Attribution AbstractBackend::attribution() const
{
    return d->attribution;
}

void AbstractBackend::setAttribution(const Attribution &attr)
{
    d->attribution = attr;
}

// The file name as configured, which is set even when loading the certificate failed.
QString AbstractBackend::customCaCertificate() const
{
    return d->customCaCertificateName;
}

QString AbstractBackend::pkcs12() const
{
    return d->pkcs12Name;
}

void AbstractBackend::setCustomCaCertificate(const QString &caFile)
{
    d->customCaCertificateName = caFile;
    QFile f(certificatePath + caFile);
    if (!f.open(QFile::ReadOnly)) {
        qCWarning(coreLog) << "Failed to open custom CA certificate" << f.fileName() << f.errorString();
        return;
    }
    // One PEM file can hold several certificates. If it holds none the list ends up empty, and
    // applySslConfiguration() then keeps the request's own CA certificates.
    d->customCaCertificates = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
}

void AbstractBackend::setPkcs12(const QString &pkcs12File)
{
    d->pkcs12Name = pkcs12File;
    QFile f(certificatePath + pkcs12File);
    if (!f.open(QFile::ReadOnly)) {
        qCWarning(coreLog) << "Failed to open PKCS#12 bundle" << f.fileName() << f.errorString();
        return;
    }
    // Importing into locals first means that a failed import leaves the previous key and
    // certificates as they were.
    QSslKey key;
    QSslCertificate cert;
    QList<QSslCertificate> caCerts;
    if (!QSslCertificate::importPkcs12(&f, &key, &cert, &caCerts)) {
        qCWarning(coreLog) << "Failed to load PKCS#12 bundle" << f.fileName();
        return;
    }
    d->privateKey = key;
    d->clientCertificate = cert;
    // Replaces the list even if the bundle has no CA certificates, which discards those from an
    // earlier setCustomCaCertificate() call.
    d->customCaCertificates = caCerts;
}

// Goes through the user's languages in order of preference and tries each one as it is, then
// without its region. With "en" and "de" supported, "de-AT" has no exact match and is cut to "de",
// which is returned.
QString AbstractBackend::preferredLanguage() const
{
    const auto &supported = d->supportedLanguages;
    if (supported.isEmpty()) {
        return QStringLiteral("en");
    }
    const auto uiLangs = QLocale().uiLanguages();
    for (const auto &lang : uiLangs) {
        if (supported.contains(lang)) {
            return lang;
        }
        // The size check protects at(2). Only two-letter codes are cut; "nds-DE" has an "s" at
        // that place and is compared only as a whole.
        if (lang.size() >= 3 && lang.at(2) == QLatin1Char('-')) {
            const auto prefix = lang.left(2);
            if (supported.contains(prefix)) {
                return prefix;
            }
        }
    }
    return supported.first();
}

void AbstractBackend::applySslConfiguration(QNetworkRequest &request) const
{
    auto conf = request.sslConfiguration();
    if (!d->customCaCertificates.isEmpty()) {
        // This replaces the list of accepted CA certificates rather than adding to it, so servers
        // signed by other authorities are then rejected.
        conf.setCaCertificates(d->customCaCertificates);
    }
    if (!d->clientCertificate.isNull()) {
        conf.setLocalCertificate(d->clientCertificate);
    }
    if (!d->privateKey.isNull()) {
        conf.setPrivateKey(d->privateKey);
    }
    // conf is a copy, so the changes take effect only once it is set again.
    request.setSslConfiguration(conf);
}

void AbstractBackend::applyUserAgent(QNetworkRequest &request)
{
    auto version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) {
        version = fallbackVersion;
    }
    // An application "App" without a version gives "org.halvo.movari/App/24.05.2".
    const QString userAgent = QLatin1String("org.halvo.movari/") + QCoreApplication::applicationName() + QLatin1Char('/') + version;
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent.toUtf8());
}

std::chrono::milliseconds AbstractBackend::requestDeadline()
{
    const auto override = requestDeadlineOverride.load();
    // Setting the override to zero or a negative value brings the default of 30 seconds back.
    return override > 0 ? std::chrono::milliseconds(override) : defaultRequestDeadline;
}

void AbstractBackend::setRequestDeadlineForTest(std::chrono::milliseconds deadline)
{
    requestDeadlineOverride = deadline.count();
}

// Reading consumes the body, so a second call finds nothing left. Keep the result and pass it to
// logReply(), which takes the data as a separate argument for that reason.
QByteArray AbstractBackend::readBody(QNetworkReply *netReply)
{
    return netReply->isOpen() ? netReply->readAll() : QByteArray();
}

QString AbstractBackend::networkErrorString(const QNetworkReply *netReply)
{
    // The two causes RequestWatch knows about are checked first, since Qt's own error text would
    // not name them. Closing by the application takes precedence over a timeout.
    if (RequestWatch::isClosedByApplication(netReply)) {
        return RequestWatch::closedByApplicationMessage();
    }
    if (RequestWatch::isTimedOut(netReply)) {
        // Dividing as double keeps fractions: 30000 ms is shown as 30 s and 1500 ms as 1.5 s.
        return QStringLiteral("The request timed out: no complete answer within %1 s.").arg(double(requestDeadline().count()) / 1000.0);
    }
    return netReply->errorString();
}

// Requests should be sent through here or sendPost(), because networkErrorString() asks
// RequestWatch about their replies.
QNetworkReply *AbstractBackend::sendGet(QNetworkAccessManager *nam, const QNetworkRequest &request)
{
    return RequestWatch::get(nam, request);
}

QNetworkReply *AbstractBackend::sendPost(QNetworkAccessManager *nam, const QNetworkRequest &request, const QByteArray &data)
{
    return RequestWatch::post(nam, request, data);
}

// The vector is moved from, so the caller should not use its contents afterwards.
void AbstractBackend::addAttributions(Reply *reply, std::vector<Attribution> &&attributions)
{
    reply->addAttributions(std::move(attributions));
}

// The name still appears in request dumps, only its value is left out. Upper and lower case do not
// matter.
void AbstractBackend::addConfidentialHeader(const QByteArray &name)
{
    d->confidentialHeaders.push_back(name);
}

// Give the decoded name in its exact case.
void AbstractBackend::addConfidentialQueryItem(const QString &name)
{
    d->confidentialQueryItems.push_back(name);
}

bool AbstractBackend::isLoggingEnabled() const
{
    // an empty value would put the dumps below the root directory
    return !qEnvironmentVariableIsEmpty(logDirVariable.data());
}

void AbstractBackend::logRequest(const char *typeName, const QJsonObject &requestJson, const QNetworkRequest &netRequest, const QByteArray &postData) const
{
    if (!isLoggingEnabled()) {
        return;
    }
    // All three names are checked together, so the files of one request share the same base.
    const auto base = d->dumpFileBase(typeName, {"-1-request.json", "-2-http-request.txt", "-3-post-data"});
    if (base.isEmpty()) {
        return;
    }

    // A request without a body, such as a GET, gets no -3 file. When a file cannot be opened the
    // method stops, and files written before that stay.
    if (!postData.isEmpty()) {
        QFile f(base + QLatin1String("-3-post-data"));
        if (!f.open(QFile::WriteOnly | QFile::Truncate)) {
            qCWarning(coreLog) << "could not open" << f.fileName() << f.errorString();
            return;
        }
        f.write(postData);
    }

    {
        // The block closes this file before the next one is opened.
        QFile f(base + QLatin1String("-2-http-request.txt"));
        qCWarning(coreLog).noquote() << "Logging requests to:" << f.fileName();
        if (!f.open(QFile::WriteOnly | QFile::Truncate)) {
            qCWarning(coreLog) << "could not open" << f.fileName() << f.error();
            return;
        }
        f.write(d->dumpUrl(netRequest.url()).toUtf8());
        f.write("\n");
        const auto headers = netRequest.rawHeaderList();
        for (const auto &name : headers) {
            f.write(name);
            f.write(": ");
            // Writing the name without its value shows that the header was sent.
            if (!d->isConfidentialHeader(name)) {
                f.write(netRequest.rawHeader(name));
            }
            f.write("\n");
        }
    }

    QFile f(base + QLatin1String("-1-request.json"));
    if (!f.open(QFile::WriteOnly | QFile::Truncate)) {
        qCWarning(coreLog) << "could not open" << f.fileName() << f.error();
        return;
    }
    f.write(QJsonDocument(requestJson).toJson(QJsonDocument::Indented));
}

void AbstractBackend::logReply(const char *typeName, QNetworkReply *netReply, const QByteArray &data) const
{
    if (!isLoggingEnabled() || !netReply) {
        return;
    }
    // The -4 file is written with or without a body, so its name decides whether a base is taken.
    // The -5 name varies with the extension.
    const auto base = d->dumpFileBase(typeName, {"-4-http-reply.txt"});
    if (base.isEmpty()) {
        return;
    }

    if (!data.isEmpty()) {
        const auto contentType = netReply->header(QNetworkRequest::ContentTypeHeader).toString();
        QLatin1StringView ext;
        // The content type has to match exactly. "application/json; charset=utf-8" does not, but a
        // body that starts with a brace still gets .json. If nothing fits, the file has no
        // extension.
        if (contentType == QLatin1String("application/json") || data.startsWith('{')) {
            ext = QLatin1StringView(".json");
        } else if (contentType == QLatin1String("application/xml") || data.startsWith('<')) {
            ext = QLatin1StringView(".xml");
        } else if (data.startsWith("\x1f\x8b")) {
            ext = QLatin1StringView(".gz");
        }
        QFile f(base + QLatin1String("-5-reply-data") + ext);
        if (!f.open(QFile::WriteOnly | QFile::Truncate)) {
            qCWarning(coreLog) << "could not open" << f.fileName() << f.errorString();
            return;
        }
        f.write(data);
    }

    QFile f(base + QLatin1String("-4-http-reply.txt"));
    if (!f.open(QFile::WriteOnly | QFile::Truncate)) {
        qCWarning(coreLog) << "could not open" << f.fileName() << f.error();
        return;
    }
    // Gives a line such as "200 OK". Without an HTTP response both attributes are empty and only
    // the space remains.
    f.write(netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString().toUtf8());
    f.write(" ");
    f.write(netReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toUtf8());
    f.write("\n");
    const auto headers = netReply->rawHeaderPairs();
    for (const auto &[name, value] : headers) {
        f.write(name);
        f.write(": ");
        f.write(value);
        f.write("\n");
    }
}
