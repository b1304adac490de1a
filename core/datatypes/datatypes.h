#ifndef MOVARI_DATATYPES_H
#define MOVARI_DATATYPES_H

#include "movari_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QVariant>

#include <vector>

/* The value-class pattern shared by the data model.
 *
 * A value class holds exactly one implicitly shared pointer to its private record
 * <Class>Private (a QSharedData). Copies share the record, moves take it over,
 * and every non-const access to the record detaches it first, so a change never
 * leaks into other copies.
 *
 * In the header:
 *   class MOVARI_EXPORT Foo {
 *       MOVARI_GADGET(Foo)
 *       MOVARI_PROPERTY(QString, name, setName)
 *       ...
 *   };
 *   MOVARI_DECLARE_GADGET(Foo)   // outside the namespace
 *
 * In the source, after the definition of FooPrivate:
 *   MOVARI_MAKE_GADGET(Foo)
 *   MOVARI_MAKE_PROPERTY(Foo, QString, name, setName)
 */

#define MOVARI_GADGET(Class) \
    Q_GADGET \
public: \
    Class(); \
    Class(const Class &other); \
    Class(Class &&other) noexcept; \
    ~Class(); \
    Class &operator=(const Class &other); \
    Class &operator=(Class &&other) noexcept; \
    void swap(Class &other) noexcept { d.swap(other.d); } \
    /** The value wrapped in a variant of its own meta type. */ \
    operator QVariant() const; \
private: \
    friend class Class##Private; \
    QSharedDataPointer<Class##Private> d; \
public:

/** A stored, writable property backed by the field of the same name in the private record. */
#define MOVARI_PROPERTY(Type, Name, Setter) \
    Q_PROPERTY(Type Name READ Name WRITE Setter) \
public: \
    [[nodiscard]] Type Name() const; \
    void Setter(const Type &value); \
private:

/** Single-value JSON form. */
#define MOVARI_JSON(Class) \
public: \
    [[nodiscard]] static QJsonObject toJson(const Class &value); \
    [[nodiscard]] static Class fromJson(const QJsonObject &obj); \
private:

/** Single-value and list JSON forms. */
#define MOVARI_JSON_LIST(Class) \
    MOVARI_JSON(Class) \
public: \
    [[nodiscard]] static QJsonArray toJson(const std::vector<Class> &values); \
    [[nodiscard]] static std::vector<Class> fromJson(const QJsonArray &array); \
private:

#define MOVARI_DECLARE_GADGET(Class) \
    Q_DECLARE_TYPEINFO(Movari::Class, Q_RELOCATABLE_TYPE); \
    Q_DECLARE_METATYPE(Movari::Class)

#endif
