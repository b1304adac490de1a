#ifndef MOVARI_ASYNCTASK_H
#define MOVARI_ASYNCTASK_H

#include "abstractasynctask.h"

namespace Movari {

template <typename T>
class AsyncTask;

/** A task without a result of its own; no meta-object of its own either, so its run-time
 *  class name is that of AbstractAsyncTask. */
template <>
class AsyncTask<void> : public AbstractAsyncTask
{
public:
    using AbstractAsyncTask::AbstractAsyncTask;
};

}

#endif
