// JSONP answers: the JSON is found inside its script wrapper.
#include "fuzzsupport.h"

#include "jsonp.h"

#include <QJsonDocument>

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)QJsonDocument::fromJson(JsonP::decode(Fuzz::input(data, size)));
    return 0;
}
