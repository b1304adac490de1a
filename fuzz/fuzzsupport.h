#ifndef MOVARI_FUZZSUPPORT_H
#define MOVARI_FUZZSUPPORT_H

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Movari {
class EfaParser;
class HafasParser;
}

// Shared by the fuzz targets; fuzzsupport.cpp also sets up every target's process.
namespace Movari::Fuzz {

/** The input as an answer body arrives from the network: an owned, NUL-terminated copy. */
[[nodiscard]] QByteArray input(const uint8_t *data, size_t size);

/** Identifier types, product classes and countries as a backend's configuration sets them. */
void setUpHafasParser(HafasParser &parser);

/** @p answer as the answer of each EFA query, each with a parser of its own from @p makeParser,
 *  as the backend uses them. */
void parseEfaAnswer(const QByteArray &answer, const std::function<std::unique_ptr<EfaParser>()> &makeParser);

}

#endif
