#pragma once

#include "FileAccess.h"

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// Every error the platform layer raises carries the exact text the user sees;
// the error report appends the full stop.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

class FileOpenError : public Error
{
public:
    explicit FileOpenError(const QString& path);
};

class FileCreateError : public Error
{
public:
    explicit FileCreateError(const QString& path);
};

// Another program changed the file since this one last read or wrote it; the
// save that found it wrote nothing.
class FileChangedError : public Error
{
public:
    explicit FileChangedError(const QString& path);
};

// The name to save under now leads to another place than when the user
// chose it; the save that found it wrote nothing. Now() is where it leads,
// for a question that names that file, and the route to agree to.
class PlaceChangedError : public Error
{
public:
    PlaceChangedError(const QString& path, FileRoute now);

    const FileRoute& Now() const noexcept { return now_; }

private:
    FileRoute now_;
};

// The name leads through a link that is not followed (another user's, to
// what that user does not own) or to a file that is not named as a track;
// nothing was read or written.
class RefusedRouteError : public Error
{
public:
    static RefusedRouteError ThroughLink(const QString& path, const QString& link);
    static RefusedRouteError NotATrack(const QString& path, const QString& target);

private:
    explicit RefusedRouteError(QString message);
};

class StreamReadError : public Error
{
public:
    StreamReadError();
};

class StreamWriteError : public Error
{
public:
    StreamWriteError();
};

class OutOfMemoryError : public Error
{
public:
    OutOfMemoryError();
};

class InvalidFloatOperation : public Error
{
public:
    InvalidFloatOperation();
};

} // namespace platform
