/*
 * Shrinks GraphQL query text, and posts requests whose answer goes to a callback. The two are
 * independent: posting sends the request's data as the request supplies it.
 */
#include "dorvistclient_p.h"
#include "dorvistreply_p.h"
#include "dorvistrequest_p.h"
#include "requestwatch_p.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace Movari;

namespace {
// The range 9 to 13 is tab, line feed, vertical tab, form feed and carriage return.
constexpr bool isWhiteSpace(char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

constexpr bool isPunctuator(char c)
{
    switch (c) {
    case '!':
    case '$':
    case '(':
    case ')':
    case ',':
    case '.':
    case ':':
    case '=':
    case '@':
    case '[':
    case ']':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}
}

// Works in one pass, judging each character by the last one written. A run of white space shrinks
// to one character, or to none beside a punctuator: "query {\n  a  b # x\n}" becomes "query{a b}".
QByteArray Movari::minifyGraphQLQuery(QByteArrayView document)
{
    QByteArray out;
    out.reserve(document.size());

    for (qsizetype i = 0; i < document.size(); ++i) {
        char c = document[i];
        if (c == '\r') {
            c = '\n';
        }
        if (c == '#') {
            // up to and including the line end, which stands in for the whole comment
            qsizetype end = i + 1;
            while (end < document.size() && document[end] != '\n' && document[end] != '\r') {
                ++end;
            }
            if (end == document.size()) {
                break;
            }
            // The loop's increment then steps past the line end, which is handled as c in this
            // pass.
            i = end;
            c = '\n';
        }

        if (out.isEmpty()) {
            if (!isWhiteSpace(c)) {
                out.push_back(c);
            }
            continue;
        }
        const char last = out.back();
        if (isWhiteSpace(last)) {
            if (isWhiteSpace(c)) {
                // A line end anywhere in the run wins over spaces, so "a \n b" becomes "a\nb".
                if (c == '\n') {
                    out.back() = '\n';
                }
            } else if (isPunctuator(c)) {
                out.back() = c;
            } else {
                out.push_back(c);
            }
        } else if (!isWhiteSpace(c) || !isPunctuator(last)) {
            out.push_back(c);
        }
    }
    return out;
}

// The reply becomes a child of the parent, so both must live in the same thread, and destroying
// the parent ends the request without a callback.
QNetworkReply *Movari::postDorvistRequest(const DorvistRequest &request, QNetworkAccessManager *nam, std::function<void(const DorvistReply &)> callback,
                                QObject *parent)
{
    // the shared request path: deadline, and an end when the application takes the manager away
    auto netReply = RequestWatch::post(nam, request.networkRequest(), request.rawData());
    netReply->setParent(parent);
    // the parent as context: once it is gone the answer has no one to go to
    QObject::connect(netReply, &QNetworkReply::finished, parent, [netReply, callback = std::move(callback)]() {
        // Lives only for this call, so the callback must not keep a reference to it.
        const DorvistReply reply(netReply);
        callback(reply);
    });
    return netReply;
}
