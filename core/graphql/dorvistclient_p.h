#ifndef MOVARI_DORVISTCLIENT_P_H
#define MOVARI_DORVISTCLIENT_P_H

#include "movari_export.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace Movari {

class DorvistReply;
class DorvistRequest;

/** Compacts a GraphQL document: comments and insignificant white space go, a run of white
 *  space becomes one character (a line feed if it held one), none is left beside a punctuator.
 *  A "#" always starts a comment, also inside a string literal (our documents have none).
 */
MOVARI_AUTOTEST_EXPORT QByteArray minifyGraphQLQuery(QByteArrayView document);

/** Posts @p request and calls @p callback once with the answer.
 *
 *  The network reply becomes a child of @p parent, and the callback runs only while @p parent
 *  exists: destroying it before the answer drops the call without a callback. It goes out
 *  through the shared request path (requestwatch_p.h: deadline, closed when the access manager
 *  goes). The reply passed to the callback must not be kept beyond it. Returns the network
 *  reply just sent.
 */
MOVARI_AUTOTEST_EXPORT QNetworkReply *postDorvistRequest(const DorvistRequest &request, QNetworkAccessManager *nam,
                                               std::function<void(const DorvistReply &)> callback, QObject *parent);

}

#endif
