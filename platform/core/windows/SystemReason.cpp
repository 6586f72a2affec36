#include "SystemReason.h"

#include "windows/Handle.h"
#include "windows/SystemPath.h"

#include <QString>

namespace platform {

namespace {

// The system's message for error, without the full stop and line end that
// Windows gives every one.
QString Said(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (size == 0 || !text)
        return QStringLiteral("Error %1").arg(error);
    QString said = QString::fromWCharArray(text, static_cast<qsizetype>(size)).trimmed();
    ::LocalFree(text);
    while (said.endsWith(u'.'))
        said.chop(1);
    return said;
}

// Why the file at path cannot be opened with access, as the program opens
// it, shared with nobody; empty when it can.
QString WhyNotOpened(const QString& path, DWORD access)
{
    const std::wstring name = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Said(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return QStringLiteral("It is a folder");
    const Handle file(Windows().CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? QString() : Said(::GetLastError());
}

} // namespace

QString WhyNotReadable(const QString& path)
{
    return WhyNotOpened(path, GENERIC_READ);
}

QString WhyNotWritable(const QString& path)
{
    const std::wstring name = SystemPath(path);
    if (::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES &&
        (::GetLastError() == ERROR_FILE_NOT_FOUND))
        return {};
    return WhyNotOpened(path, GENERIC_READ | GENERIC_WRITE);
}

} // namespace platform
