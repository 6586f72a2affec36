// bench_command_line: what does recolouring a pack of tracks from the
// command line cost, next to the least that plain POSIX calls can do for the
// same safe replace of each file?
//
// Each repetition times, back to back and in alternating order:
//
//  (a) the program as a player runs it: `plumbright --rail=#RRGGBB` over
//      every track of a folder, started as a process of its own, so its
//      start-up and Qt's are counted too;
//
//  (b) the raw baseline over a copy of the same tracks, in this process:
//      for each, open + fstat + read() of the whole file into a new buffer +
//      close, then a new file beside it opened, written whole, fdatasync'd,
//      closed and renamed over it, and the folder fsync'd.
//
// The tracks (random bytes ending in a colour block) live in one
// QTemporaryDir, under $TMPDIR or /tmp, which is what is measured: on a
// tmpfs the syncs cost nothing and the ratio is mostly system-call overhead.
// Prints each repetition and the median ratio (a)/(b) against the goal.
//
// Usage: bench_command_line [TRACKS [BYTES [REPETITIONS]]]

#include "RawSave.h"
#include "TrackColor.h"
#include "TrackDocument.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double Goal = 1.25;

using bench::Fail;

QByteArray MakeTrack(std::int64_t size, std::uint64_t seed)
{
    QByteArray image(static_cast<qsizetype>(size), Qt::Uninitialized);
    std::mt19937_64 random(seed);
    for (char& c : image)
        c = static_cast<char>(random() & 0xFFu);
    const std::array<TColor, 3> colours = {0x2040C0, 0x808080, 0x10E0F0};
    qsizetype at = image.size() - ColorBlockSize;
    for (const TColor colour : colours) {
        const TTrackColor track = ColorToTrackColor(colour);
        for (const float component : {track.Red, track.Green, track.Blue}) {
            const auto bits = std::bit_cast<std::uint32_t>(component);
            for (int i = 0; i < 4; ++i)
                image[at++] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
        }
    }
    return image;
}

void WriteWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        Fail("cannot write fixture " + path.toStdString());
}

double RunProgram(const QString& folder, const QStringList& names, int round)
{
    QStringList arguments{round % 2 == 0 ? QStringLiteral("--rail=#336699")
                                         : QStringLiteral("--rail=#996633"),
                          QStringLiteral("--")};
    arguments += names;
    QProcess program;
    program.setWorkingDirectory(folder);
    program.setStandardOutputFile(QProcess::nullDevice());
    const auto start = Clock::now();
    program.start(QStringLiteral(PLUMBRIGHT_PROGRAM), arguments);
    if (!program.waitForFinished(-1) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0)
        Fail("the program failed: " + program.readAllStandardError().toStdString());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double RunRaw(const std::vector<std::string>& paths)
{
    const auto start = Clock::now();
    for (const std::string& path : paths)
        bench::RawReplace(path, path + ".tmp", bench::RawRead(path));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

int Bench(int tracks, std::int64_t bytes, int repetitions)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        Fail("no temporary folder");
    const QString programFolder = dir.filePath(QStringLiteral("program"));
    const QString rawFolder = dir.filePath(QStringLiteral("raw"));
    QDir().mkdir(programFolder);
    QDir().mkdir(rawFolder);
    QStringList names;
    std::vector<std::string> rawPaths;
    for (int i = 0; i < tracks; ++i) {
        const QString name = QStringLiteral("track%1.rcd").arg(i, 4, 10, QLatin1Char('0'));
        const QByteArray image = MakeTrack(bytes, static_cast<std::uint64_t>(i));
        WriteWhole(programFolder + u'/' + name, image);
        WriteWhole(rawFolder + u'/' + name, image);
        names.append(name);
        rawPaths.push_back(QFile::encodeName(rawFolder + u'/' + name).toStdString());
    }
    // One untimed round of each: the files in the page cache, the program's
    // libraries loaded.
    RunProgram(programFolder, names, 1);
    RunRaw(rawPaths);

    std::printf("%d tracks of %lld bytes in %s\n", tracks, static_cast<long long>(bytes),
                qPrintable(dir.path()));
    std::vector<double> ratios;
    std::vector<double> programTimes;
    std::vector<double> rawTimes;
    for (int round = 0; round < repetitions; ++round) {
        double program = 0.0;
        double raw = 0.0;
        if (round % 2 == 0) {
            program = RunProgram(programFolder, names, round);
            raw = RunRaw(rawPaths);
        } else {
            raw = RunRaw(rawPaths);
            program = RunProgram(programFolder, names, round);
        }
        programTimes.push_back(program);
        rawTimes.push_back(raw);
        ratios.push_back(program / raw);
        std::printf("round %d: program %.1f ms, raw %.1f ms, ratio %.3f\n", round, program * 1e3,
                    raw * 1e3, program / raw);
    }
    const double ratio = Median(ratios);
    std::printf("median: program %.1f ms, raw %.1f ms, ratio %.3f (goal %.2f: %s)\n",
                Median(programTimes) * 1e3, Median(rawTimes) * 1e3, ratio, Goal,
                ratio <= Goal ? "met" : "missed");
    return ratio <= Goal ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    try {
        const int tracks = argc > 1 ? std::atoi(argv[1]) : 1000;
        const std::int64_t bytes = argc > 2 ? std::atoll(argv[2]) : std::int64_t{40} * 1024;
        const int repetitions = argc > 3 ? std::atoi(argv[3]) : 9;
        if (tracks <= 0 || bytes < ColorBlockSize || repetitions <= 0)
            Fail("usage: bench_command_line [TRACKS [BYTES [REPETITIONS]]]");
        return Bench(tracks, bytes, repetitions);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_command_line: %s\n", error.what());
        return 2;
    }
}
