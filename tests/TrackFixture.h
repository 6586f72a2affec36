#pragma once

#include "PlatformErrors.h"
#include "QtPrinters.h"
#include "TrackColor.h"
#include "TrackDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <exception>
#include <gtest/gtest.h>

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

// For EXPECT_SAME_BYTES: on a mismatch, names the first offset where the two
// differ and shows the bytes around it in both.
testing::AssertionResult SameBytes(const char* leftText, const char* rightText,
                                   const QByteArray& left, const QByteArray& right);

// The message of the expected error, or a description of what happened instead.
template <typename Error, typename Action> QString MessageOf(Action&& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.Message();
    } catch (const std::exception& other) {
        return QStringLiteral("unexpected error: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("no error");
}

} // namespace fixture

#define EXPECT_SAME_BYTES(left, right) EXPECT_PRED_FORMAT2(fixture::SameBytes, left, right)
#define ASSERT_SAME_BYTES(left, right) ASSERT_PRED_FORMAT2(fixture::SameBytes, left, right)
