#pragma once

#include "TrackColor.h"
#include "TrackDocument.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <ostream>

namespace fixture {

// A made-up track image: `size` pseudo-random bytes whose last 36 (when there
// are that many) are replaced by the given colour block.
QByteArray TrackImage(std::int64_t size, std::uint32_t seed,
                      const std::array<TTrackColor, 3>& block);

// Little-endian float32 records, rail then spine then support.
QByteArray ColorBlock(const std::array<TTrackColor, 3>& block);

// The document's image as it stands.
QByteArray Image(const TrackDocument& document);

QByteArray RandomBytes(std::int64_t size, std::uint32_t seed);

void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

} // namespace fixture

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << bytes.size() << " bytes";
}
