/*
 * Keeps the abstract interface's constructor and destructor out of the header.
 */
#include "abstractonboardbackend.h"

using namespace Movari;

AbstractOnboardBackend::AbstractOnboardBackend(QObject *parent)
    : QObject(parent)
{
}

AbstractOnboardBackend::~AbstractOnboardBackend() = default;
