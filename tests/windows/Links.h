#pragma once

#include <QString>
#include <string>

// Test folders are absolute, and may be deeper than 260 characters.
std::wstring Wide(const QString& path);

// What Wine cannot do is skipped there only, saying why.
bool UnderWine();

// Puts a symbolic link at `link` that leads to `target` (a file, or a folder
// when `folder`), as another program would. On Windows that takes developer
// mode or the privilege; Wine makes no link of CreateSymbolicLinkW, but
// follows the host's own links, so there it is made on the host. False, with
// the reason in `why`, where neither works.
bool PlantLink(const QString& link, const QString& target, bool folder, std::string& why);
