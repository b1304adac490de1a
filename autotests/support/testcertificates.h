#ifndef MOVARI_TESTCERTIFICATES_H
#define MOVARI_TESTCERTIFICATES_H

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

namespace Movari::Test {

/** A throw-away certificate authority with a server and a client certificate, made at test time
 *  with the openssl command line tool (EC keys, valid for two days).
 *
 *  The server certificate is for 127.0.0.1 and localhost. Nothing here is ever committed.
 */
class TestCertificates
{
public:
    TestCertificates();
    ~TestCertificates();

    /** Creates the material; false (see errorString()) when openssl is missing or fails. */
    bool generate();
    [[nodiscard]] QString errorString() const;

    [[nodiscard]] QString directory() const;
    [[nodiscard]] QString caCertificatePath() const;
    [[nodiscard]] QString serverCertificatePath() const;
    [[nodiscard]] QString serverKeyPath() const;
    [[nodiscard]] QString clientCertificatePath() const;
    [[nodiscard]] QString clientKeyPath() const;

    [[nodiscard]] QList<QSslCertificate> caCertificates() const;
    [[nodiscard]] QSslCertificate clientCertificate() const;

    /** TLS configuration for the fixture server; with @p requireClientCertificate it asks for a
     *  client certificate issued by the test authority. */
    [[nodiscard]] QSslConfiguration serverConfiguration(bool requireClientCertificate = false) const;

    /** Writes a PKCS#12 bundle of the client certificate, its key and the authority, encrypted with
     *  AES-256-CBC (OpenSSL 3 refuses the legacy ciphers); returns its path, empty on failure. */
    [[nodiscard]] QString makePkcs12(const QString &fileName, const QByteArray &passPhrase = {}) const;

private:
    bool runOpenSsl(const QStringList &args) const;
    [[nodiscard]] QString path(const QString &fileName) const;

    QTemporaryDir m_dir;
    mutable QString m_error;
};

}

#endif
