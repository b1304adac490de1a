// JSON pointers into JSON values. The input's first line is the pointer, the rest the JSON.
#include "fuzzsupport.h"

#include "jsonpointer_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto text = Fuzz::input(data, size);
    const auto newline = text.indexOf('\n');
    const auto pointer = QString::fromUtf8(text.left(newline < 0 ? text.size() : newline));
    const auto document = QJsonDocument::fromJson(newline < 0 ? QByteArray() : text.mid(newline + 1));
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    (void)evaluateJsonPointer(value, pointer);
    return 0;
}
