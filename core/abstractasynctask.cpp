/*
 * Constructs and destroys the task base, handing its parent to QObject.
 */
#include "abstractasynctask.h"

using namespace Movari;

AbstractAsyncTask::AbstractAsyncTask(QObject *parent)
    : QObject(parent)
{
}

AbstractAsyncTask::~AbstractAsyncTask() = default;
