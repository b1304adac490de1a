/*
 * Generates the member definitions that match the declaration macros of the value classes. They
 * must be expanded after the private record is defined, because they allocate, copy and destroy
 * it. The JSON macros forward to the generic property conversion or apply the single-value form to
 * lists.
 */
#ifndef MOVARI_DATATYPES_P_H
#define MOVARI_DATATYPES_P_H

#include "datatypes.h"
#include "json_p.h"

#include <QSharedData>

/* A newly built value has its own record, so d is non-null until the value is moved from; after
   that, assign to it before reading a property. */
#define MOVARI_MAKE_GADGET(Class) \
    Class::Class() : d(new Class##Private) {} \
    Class::Class(const Class &) = default; \
    Class::Class(Class &&) noexcept = default; \
    Class::~Class() = default; \
    Class &Class::operator=(const Class &) = default; \
    Class &Class::operator=(Class &&) noexcept = default; \
    Class::operator QVariant() const { return QVariant::fromValue(*this); }

#define MOVARI_MAKE_PROPERTY(Class, Type, Name, Setter) \
    Type Class::Name() const { return d->Name; } \
    void Class::Setter(const Type &value) { d->Name = value; }

/** List JSON forms on top of the class's single-value ones. */
#define MOVARI_MAKE_JSON_LIST(Class) \
    QJsonArray Class::toJson(const std::vector<Class> &values) { return Movari::toJsonArray(values); } \
    std::vector<Class> Class::fromJson(const QJsonArray &array) { return Movari::fromJsonArray<Class>(array); }

/** Single-value JSON forms that are exactly the generic property form. */
#define MOVARI_MAKE_PLAIN_JSON(Class) \
    QJsonObject Class::toJson(const Class &value) { return Movari::gadgetToJson(Class::staticMetaObject, &value); } \
    Class Class::fromJson(const QJsonObject &obj) \
    { \
        Class value; \
        Movari::gadgetFromJson(Class::staticMetaObject, obj, &value); \
        return value; \
    }

#endif
