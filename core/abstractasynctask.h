#ifndef MOVARI_ABSTRACTASYNCTASK_H
#define MOVARI_ABSTRACTASYNCTASK_H

#include "movari_export.h"

#include <QObject>

namespace Movari {

/** A piece of work spanning one or more network exchanges that other code can wait for.
 *
 *  The code that created the task does the work in its network replies' handlers and emits
 *  finished() once its result is stored where the waiters look for it. Waiters connect with
 *  their own reply as context object, so a destroyed waiter is dropped.
 */
class MOVARI_EXPORT AbstractAsyncTask : public QObject
{
    Q_OBJECT
public:
    /** @p parent owns the task (a backend that is a QObject, or the reply that started it). */
    explicit AbstractAsyncTask(QObject *parent);
    ~AbstractAsyncTask() override;

Q_SIGNALS:
    void finished();
};

}

#endif
