#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fixture {

inline QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

inline struct stat LinkStatus(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::lstat(Native(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// A user and group that no account has: a forked child that switches to them
// is a second user of the machine without one being made.
struct SecondUser
{
    uid_t Uid = 0;
    gid_t Gid = 0;
};

inline std::optional<SecondUser> UnusedUser(uid_t from = 54321)
{
    if (::geteuid() != 0)
        return std::nullopt;
    for (uid_t id = from; id < from + 79; ++id)
        if (!::getpwuid(id) && !::getgrgid(static_cast<gid_t>(id)))
            return SecondUser{id, static_cast<gid_t>(id)};
    return std::nullopt;
}

// Runs `work` in a forked child, as `user` when given, and returns its exit
// code; the child reports through that code alone.
int InChild(const std::optional<SecondUser>& user, const std::function<int()>& work,
            const std::function<bool()>& before = {});

// An extended attribute's value, or "(none)".
inline QByteArray Attribute(const QString& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t size = ::getxattr(Native(path).constData(), name, value.data(), value.size());
    return size < 0 ? QByteArray("(none)") : value.left(size);
}

inline void Own(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    ASSERT_EQ(::lchown(Native(path).constData(), uid, gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(Native(path).constData(), mode), 0) << path.toStdString();
}

} // namespace fixture
