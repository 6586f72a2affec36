#pragma once

#include <QString>
#include <string>

// Test folders are absolute, and may be deeper than 260 characters.
std::wstring Wide(const QString& path);

// What Wine cannot do is skipped there only, saying why.
bool UnderWine();

// Under Wine: the host's name for a Windows path; empty elsewhere.
QString HostPath(const QString& path);

// Under Wine: runs a shell command on the host, as another program of the
// user's would, and returns once it has finished; false, with the reason in
// `why`, where that cannot be done.
bool RunOnHost(const QString& command, std::string& why);

// Puts a symbolic link at `link` that leads to `target` (a file, or a folder
// when `folder`), as another program would. On Windows that takes developer
// mode or the privilege; Wine makes no link of CreateSymbolicLinkW, but
// follows the host's own links, so there it is made on the host. False, with
// the reason in `why`, where neither works.
bool PlantLink(const QString& link, const QString& target, bool folder, std::string& why);
