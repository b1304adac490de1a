#include "librarydebuglog.h"

using namespace Movari::Test;

LibraryDebugLog::LibraryDebugLog()
{
    s_previous = QLoggingCategory::installFilter(&LibraryDebugLog::filter);
}

LibraryDebugLog::~LibraryDebugLog()
{
    QLoggingCategory::installFilter(s_previous);
    s_previous = nullptr;
}

void LibraryDebugLog::filter(QLoggingCategory *category)
{
    // installFilter() runs the new filter before it returns the previous one
    if (s_previous) {
        s_previous(category);
    }
    if (qstrcmp(category->categoryName(), "org.halvo.movari") == 0) {
        category->setEnabled(QtDebugMsg, true);
    }
}
