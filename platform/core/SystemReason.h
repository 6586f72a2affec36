#pragma once

#include <QString>

namespace platform {

// Why the system will not let the file at path be read, or be written, in
// the system's own words ("Permission denied"), asked after an open or a
// save was refused; empty where it names no reason, as when it would allow
// it now or the refusal was this program's own.
QString WhyNotReadable(const QString& path);
QString WhyNotWritable(const QString& path);

} // namespace platform
