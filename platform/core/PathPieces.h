#pragma once

#include <QString>

namespace platform {

// Which characters end the directory part of a path. Windows paths also break
// at the drive colon.
enum class PathSyntax
{
    Windows,
    Posix,
};

#ifdef Q_OS_WIN
inline constexpr PathSyntax HostPathSyntax = PathSyntax::Windows;
#else
inline constexpr PathSyntax HostPathSyntax = PathSyntax::Posix;
#endif

// Everything up to and including the last separator; empty when there is none.
QString DirectoryPart(const QString& path, PathSyntax syntax = HostPathSyntax);

// Everything after the last separator.
QString FileNamePart(const QString& path, PathSyntax syntax = HostPathSyntax);

// From the last '.' of the file name part, dot included; empty when it has no dot.
QString ExtensionPart(const QString& path, PathSyntax syntax = HostPathSyntax);

// Only a to z change; other letters stay as they are, so no locale can make a
// different file name pass.
QString UpperCaseAscii(const QString& text);

// True when the extension of path, upper-cased as above, is ".RCD".
bool HasTrackExtension(const QString& path, PathSyntax syntax = HostPathSyntax);

} // namespace platform
