#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

// The names of the files a save makes beside a track, on every system: the
// track's name (cut short where it must be), a dot, eight random letters, a
// dot and a suffix that tells what the file holds. One left by a save that
// never ended is found again by that name.
namespace platform {

// The old contents (a copy kept while the track is written in place, or the
// old file stepping aside), and the new contents, whole or not.
inline constexpr const char* CopySuffix = "before-save";
inline constexpr const char* NewSuffix = "saving";

// The longest name most file systems take, in bytes (in UTF-16 units on
// Windows).
inline constexpr std::size_t LongestName = 255;
inline constexpr std::size_t RandomLength = 8;

// A name cut short at a whole character so that `room` more fit: UTF-8
// bytes, or UTF-16 units where a surrogate pair is never split.
std::string Shortened(std::string name, std::size_t room);
std::wstring Shortened(std::wstring name, std::size_t room);

std::string RandomLetters();

// What follows the track's name in a side file's: ".<8 letters>.<suffix>".
template <typename Char> std::basic_string<Char> SideTail(const char* suffix)
{
    const std::string tail = '.' + RandomLetters() + '.' + suffix;
    return {tail.begin(), tail.end()};
}

// A fresh side name for the track named `of`.
template <typename Char>
std::basic_string<Char> SideName(const std::basic_string<Char>& of, const char* suffix)
{
    const std::basic_string<Char> tail = SideTail<Char>(suffix);
    return Shortened(of, tail.size()) + tail;
}

// Whether `entry` is a name a save of the track named `of` gives its side
// files: nothing when it is not, true when it holds old contents.
template <typename Char>
std::optional<bool> LeftOverKind(const std::basic_string<Char>& entry,
                                 const std::basic_string<Char>& of)
{
    for (const char* suffix : {CopySuffix, NewSuffix}) {
        const std::size_t length = std::strlen(suffix);
        const std::size_t tail = 1 + RandomLength + 1 + length;
        if (entry.size() <= tail ||
            !entry.ends_with(std::basic_string<Char>(suffix, suffix + length)) ||
            entry[entry.size() - tail] != Char('.') ||
            Shortened(of, tail) != entry.substr(0, entry.size() - tail))
            continue;
        return suffix == CopySuffix;
    }
    return std::nullopt;
}

} // namespace platform
