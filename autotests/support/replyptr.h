#ifndef MOVARI_REPLYPTR_H
#define MOVARI_REPLYPTR_H

#include <QPointer>

namespace Movari::Test {

/** Holds a reply as Manager::query*() hands it out: deletes it when the holder goes, unless the
 *  Manager has deleted it before (as it does with every reply still alive when it goes), so the
 *  holder may outlive the Manager. Otherwise used like a std::unique_ptr. */
template <typename T>
class ReplyPtr
{
public:
    ReplyPtr() = default;
    explicit ReplyPtr(T *reply)
        : m_reply(reply)
    {
    }
    ReplyPtr(const ReplyPtr &) = delete;
    ReplyPtr &operator=(const ReplyPtr &) = delete;
    ReplyPtr(ReplyPtr &&other) noexcept
        : m_reply(other.release())
    {
    }
    ReplyPtr &operator=(ReplyPtr &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~ReplyPtr()
    {
        reset();
    }

    void reset(T *reply = nullptr)
    {
        T *old = m_reply.data();
        m_reply = reply;
        delete old;
    }
    [[nodiscard]] T *release()
    {
        T *reply = m_reply.data();
        m_reply = nullptr;
        return reply;
    }
    [[nodiscard]] T *get() const
    {
        return m_reply.data();
    }
    T *operator->() const
    {
        return m_reply.data();
    }
    T &operator*() const
    {
        return *m_reply;
    }
    explicit operator bool() const
    {
        return !m_reply.isNull();
    }

private:
    QPointer<T> m_reply;
};

}

#endif
