#pragma once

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
