#ifndef MOVARI_LIBRARYDEBUGLOG_H
#define MOVARI_LIBRARYDEBUGLOG_H

#include <QLoggingCategory>

namespace Movari::Test {

/** Turns the library's debug output on while it exists, for tests that expect its debug
 *  messages. A category filter, since the test environment's logging rules win over
 *  QLoggingCategory::setFilterRules(). */
class LibraryDebugLog
{
public:
    LibraryDebugLog();
    ~LibraryDebugLog();
    LibraryDebugLog(const LibraryDebugLog &) = delete;
    LibraryDebugLog &operator=(const LibraryDebugLog &) = delete;

private:
    static void filter(QLoggingCategory *category);
    static inline QLoggingCategory::CategoryFilter s_previous = nullptr;
};

}

#endif
