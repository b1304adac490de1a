#ifndef MOVARI_REQUESTWATCH_P_H
#define MOVARI_REQUESTWATCH_P_H

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace Movari {

/** The one path every library request goes out through (backends, the GraphQL client, the
 *  sharing jobs, the station-list and asset downloads).
 *
 *  Each network reply gets the request deadline and is tied to the access manager it went out
 *  on: when that manager is destroyed, or retired by the last Manager using it, every reply
 *  still running on it ends at once with an error that says the application closed the
 *  connection (its handlers run then), and one whose manager is being destroyed is deleted
 *  with it, so no reply ever touches a freed manager. A request sent through a retired
 *  manager, or none (a guarded pointer whose manager is gone), gets a reply that fails the
 *  same way from the event loop, so a job holding on to its manager starts nothing there.
 */
namespace RequestWatch {

/** GET/POST through @p nam, which may be null, with the deadline and the watch. */
QNetworkReply *get(QNetworkAccessManager *nam, const QNetworkRequest &request);
QNetworkReply *post(QNetworkAccessManager *nam, const QNetworkRequest &request, const QByteArray &data);

/** A Manager sends its requests through @p nam from now on (counted per Manager). */
void retain(QNetworkAccessManager *nam);
/** A Manager no longer does; once none does, @p nam is retired: what still runs on it ends. */
void release(QNetworkAccessManager *nam);

/** Whether @p netReply ended because its manager went away or was retired. */
[[nodiscard]] bool isClosedByApplication(const QNetworkReply *netReply);
/** Whether the request deadline aborted @p netReply. */
[[nodiscard]] bool isTimedOut(const QNetworkReply *netReply);
/** The error text of such a reply. */
[[nodiscard]] QString closedByApplicationMessage();

}

}

#endif
