/*
 * Tests how a GraphQL query is minified, how a request turns it into a JSON body, and how a posted
 * request hands its reply to the callback. The posting tests go through FakeNetworkAccessManager,
 * which is given a canned reply beforehand and records what was sent. The callback copies what it
 * sees into an Answer, and the test compares that copy once the event loop has delivered it. Two
 * counters, of callback calls and of destroyed replies, check that the reply is released after the
 * callback and that no callback comes once the parent is gone.
 */
#include "dorvistclient_p.h"
#include "dorvistreply_p.h"
#include "dorvistrequest_p.h"

#include "fakenetworkaccessmanager.h"
#include "testdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

// The test table stores its columns through the meta type system, so the type has to be known
// there. The macro specialises a Qt template and must stand outside the namespaces.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
const QUrl endpoint(u"https://127.0.0.1/otp/index/graphql"_s);

// what the callback saw; the reply itself must not outlive the callback
struct Answer {
    // The defaults look like a success without data, so they prove nothing until the call counter
    // shows that the callback ran.
    DorvistReply::Error error = DorvistReply::NoError;
    QString errorString;
    QJsonObject data;
    QByteArray rawData;
    // Only compared with an address, never dereferenced, as the network reply may be gone by then.
    QObject *networkReplyParent = nullptr;
};
}

class GraphQLClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row isolates one rule. A run of white space shrinks to a line feed if it holds a line
    // end and to one space otherwise, and it vanishes next to a punctuator.
    void minify_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("expected");

        // Covers the rules together: the line feed between id and name stays because both sides
        // are names, while the space before @include goes because @ is a punctuator.
        QTest::newRow("document") << readFile(u"graphql/document-with-comments.graphql"_s)
                                  << QByteArray("query departures($lat:Float!,$lon:Float!,$withTrip:Boolean!){nearest(lat:$lat,lon:$lon,maxDistance:500)"
                                                "{edges{node{id\nname\ntrip@include(if:$withTrip){headsign}}}}}");
        QTest::newRow("CRLF") << QByteArray("a\r\nb") << QByteArray("a\nb");
        // A lone carriage return counts as a line end too, so it becomes a line feed and not a
        // space.
        QTest::newRow("CR alone") << QByteArray("a\rb") << QByteArray("a\nb");
        QTest::newRow("leading white space") << QByteArray(" \t\r\n query") << QByteArray("query");
        QTest::newRow("run with a line feed") << QByteArray("a \t\n \tb") << QByteArray("a\nb");
        QTest::newRow("run without a line feed") << QByteArray("a \t b") << QByteArray("a b");
        QTest::newRow("comment on the last line") << QByteArray("{ a } # the end") << QByteArray("{a}");
        // The space before the comment, the comment and its line end form one run, which leaves a
        // single line feed.
        QTest::newRow("comment ending in CRLF") << QByteArray("a # note\r\nb") << QByteArray("a\nb");
        QTest::newRow("comment between punctuators") << QByteArray("{ # note\n }") << QByteArray("{}");
        // White space at the end is shortened like any other run, not stripped: the line feed
        // after a name remains, but in the next row it goes because a brace precedes it.
        QTest::newRow("trailing white space") << QByteArray("a \n") << QByteArray("a\n");
        QTest::newRow("trailing white space after a punctuator") << QByteArray("{a} \n") << QByteArray("{a}");
        QTest::newRow("all punctuators") << QByteArray("! $ ( ) , . : = @ [ ] { | } x") << QByteArray("!$(),.:=@[]{|}x");
        QTest::newRow("spread") << QByteArray("{ ... on Stop { id } }") << QByteArray("{...on Stop{id}}");
        QTest::newRow("hash inside a string") << QByteArray("f(a: \"x#y\")\nb") << QByteArray("f(a:\"x\nb");
        QTest::newRow("UTF-8") << QByteArray("\xc3\xa4 {") << QByteArray("\xc3\xa4{");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("only a comment") << QByteArray("# nothing") << QByteArray();
    }

    void minify()
    {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, expected);
        QCOMPARE(minifyGraphQLQuery(document), expected);
    }

    // Checks the body twice, once with the query alone and once with variables, and that a copied
    // request is independent of its source.
    void requestBody()
    {
        DorvistRequest request(endpoint);
        request.setQueryFromFile(dataPath(u"graphql/document-with-comments.graphql"_s));
        QVERIFY(request.query().startsWith("query departures("_L1));
        QCOMPARE(request.networkRequest().url(), endpoint);
        QCOMPARE(request.networkRequest().header(QNetworkRequest::ContentTypeHeader).toString(), u"application/json"_s);

        // no "variables" while there are none
        const auto plain = QJsonDocument::fromJson(request.rawData()).object();
        QCOMPARE(plain.keys(), QStringList{u"query"_s});

        auto copy = request;
        copy.setVariable(u"lat"_s, 60.5);
        copy.setVariable(u"withTrip"_s, false);
        // Setting a name again replaces its value, so the body below holds 61.25 once and 60.5 not
        // at all.
        copy.setVariable(u"lat"_s, 61.25);
        copy.networkRequest().setRawHeader("X-Test", "1");
        // The query has to be escaped as a JSON string. Writing it as a one-element array gives
        // ["..."], and cutting the first and last character leaves just the quoted literal.
        // Comparing bytes also pins the compact form and the key order.
        QCOMPARE(copy.rawData(), "{\"query\":" + QJsonDocument(QJsonArray{request.query()}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                                     + ",\"variables\":{\"lat\":61.25,\"withTrip\":false}}");
        // copies don't share changes
        QVERIFY(!request.networkRequest().hasRawHeader("X-Test"));
        QCOMPARE(QJsonDocument::fromJson(request.rawData()).object().keys(), QStringList{u"query"_s});
    }

    // A file that can't be read leaves the query loaded before in place and logs a warning.
    void missingDocument()
    {
        DorvistRequest request(endpoint);
        request.setQueryFromFile(dataPath(u"graphql/document-with-comments.graphql"_s));
        const auto query = request.query();
        const auto path = dataPath(u"graphql/no-such-document.graphql"_s);
        // Has to be announced before the call that logs it. The test also fails if the warning
        // does not come, and the text must match to the last quote.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(u"Failed to load GraphQL query from file: \"%1\" \"No such file or directory\""_s.arg(path)));
        request.setQueryFromFile(path);
        QCOMPARE(request.query(), query);
    }

    // The errors fall in two groups: with NetworkError the body is left unread, with QueryError it
    // was read or was empty. An empty errorString in a NetworkError row means that any non-empty
    // text will do.
    void answers_data()
    {
        QTest::addColumn<CannedReply>("canned");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorString");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("bodyRead");

        QTest::newRow("data") << CannedReply::fromFile(u"graphql/data.json"_s, "application/json") << int(DorvistReply::NoError) << QString() << true
                              << true;
        QTest::newRow("one error") << CannedReply::fromFile(u"graphql/errors-one.json"_s, "application/json", 500) << int(DorvistReply::QueryError)
                                   << u"Validation error of type FieldUndefined: Field 'foo' in type 'QueryType' is undefined (line: 3, column: 7)"_s
                                   << false << true;
        // Several errors are joined by a line feed, each with its own position.
        QTest::newRow("two errors") << CannedReply::fromFile(u"graphql/errors-two.json"_s, "application/json", 500) << int(DorvistReply::QueryError)
                                    << u"Variable 'lat' has an invalid value (line: 1, column: 21)\nSomething went wrong (line: 0, column: 0)"_s << false
                                    << true;
        // Text from the server may contain %1 itself. Filling in message, line and column by
        // chained arg() calls would put the line number 4 into the message.
        QTest::newRow("placeholders in a message")
            << CannedReply::json("{\"errors\": [{\"message\": \"Field %1 of %2\", \"locations\": [{\"line\": 4, \"column\": 9}]}]}", 500)
            << int(DorvistReply::QueryError) << u"Field %1 of %2 (line: 4, column: 9)"_s << false << true;
        // Status 500 alone is no error: the body is still parsed, and data without errors counts
        // as success.
        QTest::newRow("data with status 500") << CannedReply::fromFile(u"graphql/data.json"_s, "application/json", 500) << int(DorvistReply::NoError)
                                              << QString() << true << true;
        QTest::newRow("not JSON") << CannedReply::withBody("<html>Service</html>", "text/html") << int(DorvistReply::QueryError) << QString()
                                  << false << true;
        QTest::newRow("empty body") << CannedReply::json({}) << int(DorvistReply::QueryError) << QString() << false << false;
        // only a 500 counts as a GraphQL answer
        QTest::newRow("404 with errors") << CannedReply::fromFile(u"graphql/errors-one.json"_s, "application/json", 404)
                                         << int(DorvistReply::NetworkError) << QString() << false << false;
        // Without a body there is nothing to parse, so the 500 is reported as a network error,
        // unlike the rows above.
        QTest::newRow("500 without body") << CannedReply::httpError(500) << int(DorvistReply::NetworkError) << QString() << false << false;
        QTest::newRow("refused") << CannedReply::networkError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s)
                                 << int(DorvistReply::NetworkError) << u"Connection refused"_s << false << false;
    }

    void answers()
    {
        QFETCH(CannedReply, canned);
        QFETCH(int, error);
        QFETCH(QString, errorString);
        QFETCH(bool, hasData);
        QFETCH(bool, bodyRead);

        FakeNetworkAccessManager nam;
        nam.setDefaultReply(canned);
        QObject parent;
        DorvistRequest request(endpoint);
        request.setQueryFromFile(dataPath(u"graphql/document-with-comments.graphql"_s));
        request.setVariable(u"lat"_s, 60.5);

        // The callback captures these by reference, so they must stay alive until it has run.
        int calls = 0;
        Answer answer;
        postDorvistRequest(
            request, &nam,
            [&](const DorvistReply &reply) {
                ++calls;
                // The values are in the order of the members of Answer, which aggregate
                // initialisation relies on.
                answer = {reply.error(), reply.errorString(), reply.data(), reply.rawData(), reply.networkReply()->parent()};
            },
            &parent);

        // The request is already recorded when postDorvistRequest returns, so these checks need no
        // event loop.
        QCOMPARE(nam.requests().size(), 1);
        QCOMPARE(nam.lastRequest().method, QByteArray("POST"));
        QCOMPARE(nam.lastRequest().url, endpoint);
        QCOMPARE(nam.lastRequest().body, request.rawData());
        QCOMPARE(nam.lastRequest().header("Content-Type"), QByteArray("application/json"));

        // The callback comes from the event loop, which this macro runs until the count matches or
        // time runs out.
        QTRY_COMPARE(calls, 1);
        QCOMPARE(int(answer.error), error);
        if (error == DorvistReply::NetworkError && errorString.isEmpty()) {
            QVERIFY(!answer.errorString.isEmpty());
        } else {
            QCOMPARE(answer.errorString, errorString);
        }
        QCOMPARE(!answer.data.isEmpty(), hasData);
        QCOMPARE(!answer.rawData.isEmpty(), bodyRead);
        // The network reply belongs to the object given as parent, which is what lets
        // parentDeletedMidFlight cancel it.
        QCOMPARE(answer.networkReplyParent, &parent);
        // released after the callback
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
        // Counted again after the release, to catch a second call made while waiting for it.
        QCOMPARE(calls, 1);
    }

    void parentDeletedMidFlight()
    {
        FakeNetworkAccessManager nam;
        // The wrapped reply stays unfinished until finishHeldReplies(), which leaves time to
        // delete the parent.
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"graphql/data.json"_s, "application/json")));
        auto parent = std::make_unique<QObject>();
        int calls = 0;
        postDorvistRequest(
            DorvistRequest(endpoint), &nam,
            [&calls](const DorvistReply &) {
                ++calls;
            },
            parent.get());
        QCOMPARE(nam.runningReplyCount(), 1);

        // Deleting the parent deletes the reply as its child, at once and without the event loop.
        parent.reset();
        QCOMPARE(nam.destroyedReplyCount(), 1);
        nam.finishHeldReplies();
        // Runs the event loop for a moment, so that a callback still queued would be counted.
        QTest::qWait(20);
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(GraphQLClientTest)

#include "graphqlclienttest.moc"
