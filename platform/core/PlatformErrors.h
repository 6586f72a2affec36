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

// With `why` where the reason is this program's own rule, not the system's
// refusal: a link it does not follow, a file not named as a track.
class FileOpenError : public Error
{
public:
    explicit FileOpenError(const QString& path);
    FileOpenError(const QString& path, const QString& why);

    // Empty where the system refused.
    const QString& Why() const noexcept { return why_; }

private:
    QString why_;
};

class FileCreateError : public Error
{
public:
    explicit FileCreateError(const QString& path);
    FileCreateError(const QString& path, const QString& why);

    // Empty where the system refused.
    const QString& Why() const noexcept { return why_; }

private:
    QString why_;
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
    // `sameText` where the path reads as before but leads through another
    // folder.
    PlaceChangedError(const QString& path, FileRoute now, bool sameText = false);

    const FileRoute& Now() const noexcept { return now_; }
    bool SameText() const noexcept { return sameText_; }

private:
    FileRoute now_;
    bool sameText_;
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
