/*
 * Creates a small certificate hierarchy in a temporary directory by running openssl, then hands it
 * out as file paths, Qt certificate objects and a server TLS configuration. generate() has to
 * succeed first, because the accessors only derive fixed file names in m_dir or read the files
 * found there. Failures leave a message in m_error, which is mutable so that const methods can
 * write it too. The directory is removed together with the object, so returned paths must not
 * outlive it.
 */
#include "testcertificates.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

using namespace Movari::Test;

TestCertificates::TestCertificates() = default;
TestCertificates::~TestCertificates() = default;

QString TestCertificates::path(const QString &fileName) const
{
    return m_dir.filePath(fileName);
}

// Runs openssl synchronously with m_dir as working directory, which is why callers can pass bare
// names such as ca.key. Output and error channels are merged so that a failure message contains
// openssl's diagnostics.
bool TestCertificates::runOpenSsl(const QStringList &args) const
{
    QProcess proc;
    proc.setWorkingDirectory(m_dir.path());
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(QStringLiteral("openssl"), args);
    if (!proc.waitForStarted()) {
        m_error = QStringLiteral("openssl could not be started: ") + proc.errorString();
        return false;
    }
    // A run longer than 60000 ms counts as a failure, like a crash or a non-zero exit code. The
    // exit status is tested before the code, which means nothing after a crash.
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        m_error = QStringLiteral("openssl ") + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(proc.readAll());
        return false;
    }
    return true;
}

bool TestCertificates::generate()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    {
        // The inner scope closes the file, which flushes the text to disk before openssl reads it
        // through -extfile.
        QFile ext(path(QStringLiteral("server.ext")));
        if (!ext.open(QFile::WriteOnly)) {
            m_error = ext.errorString();
            return false;
        }
        // Clients match the host of the URL against subjectAltName, so the address needs an IP
        // entry and the name a DNS entry.
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    }
    {
        QFile ext(path(QStringLiteral("client.ext")));
        if (!ext.open(QFile::WriteOnly)) {
            m_error = ext.errorString();
            return false;
        }
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\n"
                  "extendedKeyUsage=clientAuth\n");
    }
    // -nodes leaves the private keys unencrypted, so openssl does not prompt for a pass phrase and
    // serverConfiguration() can load the key without one.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // authority
    if (!runOpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Movari Test CA"),
                                  QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                  QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})) {
        return false;
    }
    // Makes a key and a signing request, then signs the request with the authority, so ca.pem and
    // ca.key must exist already. The name selects the files: "server" reads server.ext and
    // produces server.key, server.csr and server.pem.
    const auto leaf = [&](const QString &name, const QString &subject) {
        return runOpenSsl(QStringList{QStringLiteral("req")} + ecKey
                          + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                        name + QStringLiteral(".csr"), QStringLiteral("-subj"), subject})
            && runOpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                           QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                           QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                           name + QStringLiteral(".ext"), QStringLiteral("-out"), name + QStringLiteral(".pem")});
    };
    return leaf(QStringLiteral("server"), QStringLiteral("/CN=127.0.0.1")) && leaf(QStringLiteral("client"), QStringLiteral("/CN=Movari Test Client"));
}

QString TestCertificates::errorString() const
{
    return m_error;
}

QString TestCertificates::directory() const
{
    return m_dir.path();
}

QString TestCertificates::caCertificatePath() const
{
    return path(QStringLiteral("ca.pem"));
}

QString TestCertificates::serverCertificatePath() const
{
    return path(QStringLiteral("server.pem"));
}

QString TestCertificates::serverKeyPath() const
{
    return path(QStringLiteral("server.key"));
}

QString TestCertificates::clientCertificatePath() const
{
    return path(QStringLiteral("client.pem"));
}

QString TestCertificates::clientKeyPath() const
{
    return path(QStringLiteral("client.key"));
}

QList<QSslCertificate> TestCertificates::caCertificates() const
{
    return QSslCertificate::fromPath(caCertificatePath(), QSsl::Pem);
}

QSslCertificate TestCertificates::clientCertificate() const
{
    // value(0) yields a null certificate when nothing could be read, where indexing the empty list
    // would be invalid.
    return QSslCertificate::fromPath(clientCertificatePath(), QSsl::Pem).value(0);
}

QSslConfiguration TestCertificates::serverConfiguration(bool requireClientCertificate) const
{
    auto conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate::fromPath(serverCertificatePath(), QSsl::Pem).value(0));
    QFile keyFile(serverKeyPath());
    if (keyFile.open(QFile::ReadOnly)) {
        // The algorithm has to match the EC keys that generate() requests. If the file cannot be
        // opened, the configuration is returned without a private key.
        conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
    }
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    if (requireClientCertificate) {
        conf.setCaCertificates(caCertificates());
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    } else {
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    return conf;
}

QString TestCertificates::makePkcs12(const QString &fileName, const QByteArray &passPhrase) const
{
    const auto out = path(fileName);
    // -certfile adds the authority to the bundle, so an importer receives it as the chain beside
    // the certificate and key. generate() must have run, since all three input files are its
    // output.
    if (!runOpenSsl({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"), QStringLiteral("client.pem"),
                     QStringLiteral("-inkey"), QStringLiteral("client.key"), QStringLiteral("-certfile"), QStringLiteral("ca.pem"),
                     QStringLiteral("-keypbe"), QStringLiteral("AES-256-CBC"), QStringLiteral("-certpbe"), QStringLiteral("AES-256-CBC"),
                     QStringLiteral("-macalg"), QStringLiteral("sha256"), QStringLiteral("-passout"),
                     QStringLiteral("pass:") + QString::fromUtf8(passPhrase), QStringLiteral("-out"), out})) {
        return {};
    }
    return out;
}
