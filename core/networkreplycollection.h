#ifndef MOVARI_NETWORKREPLYCOLLECTION_H
#define MOVARI_NETWORKREPLYCOLLECTION_H

#include "movari_export.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <vector>

namespace Movari {

/** Waits for a set of network replies (not owned) and signals once all of them have finished. */
class MOVARI_EXPORT NetworkReplyCollection : public QObject
{
    Q_OBJECT
public:
    explicit NetworkReplyCollection(std::vector<QNetworkReply *> replies, QObject *parent = nullptr);
    ~NetworkReplyCollection() override;

Q_SIGNALS:
    /** Every reply has finished; emitted at most once. */
    void allFinished();
    void errorOccured(QNetworkReply *reply, QNetworkReply::NetworkError error);

private:
    void checkFinished();

    std::vector<QPointer<QNetworkReply>> m_replies;
    bool m_finished = false;
};

}

#endif
