// bench_track_io: what does saving a recoloured track cost, next to the least
// that plain POSIX calls can do for the same safe replace?
//
// For each file size, every iteration runs two operations back to back, in
// alternating order (program first on even iterations, raw first on odd ones),
// so that neither one consistently profits from the other's cache, journal or
// writeback state:
//
//  (a) the program's path, exactly as the program runs it:
//      LoadTrack + ReadColorBlock + (a new rail colour) + WriteColorBlock +
//      SaveTrack over the same file, as the Save command calls it. SaveTrack
//      checks that the file is still the one loaded; SaveToFile then writes
//      an unnamed temporary file beside the target, gives it the target's
//      owner, mode and attributes, syncs it, links and renames it over the
//      target, and syncs the folder.
//
//  (b) the raw baseline, the least a "read it all, replace it atomically"
//      can do with plain POSIX calls:
//      open(O_RDONLY) + fstat + read() the whole file into a freshly
//      allocated buffer (the program allocates one per load too) + close,
//      then open(O_WRONLY|O_CREAT|O_TRUNC) a new file beside the target,
//      write() the whole buffer, fdatasync, close, rename() it over the
//      target and fsync the directory, without which a power cut can bring
//      the old file back after "saved"; the program does the same. It does
//      not touch the colour block (36 bytes of arithmetic, nothing to time).
//
// The same pair runs a second time for the save that writes in place, which
// the program does where replacing the file would split its hard links (or
// lose its owner, or a link to it): there the program's file has a second
// name, and
//
//  (a) is the same program path, which now finds the file unchanged since
//      the load, writes what the image changed since (the colour block)
//      over the file and syncs it;
//
//  (b) is the least a safe in-place save can do: the same whole-file read
//      as above, then open(O_RDWR), pwrite() of the 36-byte colour block,
//      fdatasync, close.
//
// Both operate on their own copy of the same fixture (random bytes ending in
// a valid colour block), in one QTemporaryDir (under $TMPDIR, else /tmp), so
// both read from the page cache and both replace an existing file of the
// same size. The reported time is real (wall-clock) time measured by hand;
// the program's time is the benchmark's time, the baseline's and the ratio
// (a)/(b) are counters on it. A summary with the medians follows the run.
//
// A third pair (`again`) is a user who recolours and saves several times
// without opening the file again: (a) is a new rail colour, WriteColorBlock,
// ChangedOnDisk and SaveTrack on a document loaded once, as the Save command
// calls them; (b) writes the buffer, its colour block changed, to a new file,
// syncs it, renames it over the target and syncs the folder, with no read.
// The program must know its own last save by its state alone, or it reads
// the whole file twice to find it unchanged.

#include "PlatformErrors.h"
#include "RawSave.h"
#include "TrackColor.h"
#include "TrackDocument.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct SizeCase
{
    const char* label;
    std::int64_t bytes;
    std::int64_t iterations; // interleaved pairs per repetition
    double goal;             // highest acceptable ratio (a)/(b); 0: none set
};

// fdatasync of 64 MiB takes a few hundred milliseconds; the small sizes are
// dominated by the sync's fixed cost and need many more pairs to settle.
constexpr SizeCase Cases[] = {
    {"40KiB", 40 * 1024, 200, 1.5},
    {"1MiB", 1024 * 1024, 100, 0.0},
    {"64MiB", 64 * 1024 * 1024, 6, 1.25},
};

constexpr int DefaultRepetitions = 9;

constexpr TColor PickA = 0x336699;
constexpr TColor PickB = 0x996633;

const std::array<TColor, 3> FixtureColours = {0x2040C0, 0x808080, 0x10E0F0}; // rail, spine, support

enum class Way
{
    Replace,
    InPlace,
    Again, // saved again after a save, not loaded between
};

constexpr Way Ways[] = {Way::Replace, Way::InPlace, Way::Again};

const char* NameOf(Way way)
{
    switch (way) {
    case Way::Replace:
        return "replace";
    case Way::InPlace:
        return "in_place";
    case Way::Again:
        return "again";
    }
    return "?";
}

struct Results
{
    std::vector<double> program;   // seconds, one per iteration
    std::vector<double> raw;       // seconds, one per iteration
    std::vector<double> repRatios; // sum(program) / sum(raw), one per repetition
};

std::map<std::string, Results> results;

std::unique_ptr<QTemporaryDir> fixtureDir;

using bench::Fail;
using bench::FailErrno;
using bench::RawRead;

void PutFloat(std::byte* out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFFu);
}

QByteArray MakeImage(std::int64_t size)
{
    QByteArray image(static_cast<qsizetype>(size), Qt::Uninitialized);
    std::mt19937_64 random(static_cast<std::uint64_t>(size));
    auto* out = reinterpret_cast<std::byte*>(image.data());
    for (std::int64_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(out + i, &word, static_cast<std::size_t>(std::min<std::int64_t>(8, size - i)));
    }
    std::byte* block = out + size - ColorBlockSize;
    for (int record = 0; record < 3; ++record) {
        const TTrackColor colour = ColorToTrackColor(FixtureColours[record]);
        PutFloat(block + record * ColorRecordSize, colour.Red);
        PutFloat(block + record * ColorRecordSize + 4, colour.Green);
        PutFloat(block + record * ColorRecordSize + 8, colour.Blue);
    }
    return image;
}

void WriteWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        Fail("cannot write fixture " + path.toStdString());
}

QByteArray ReadWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail("cannot read back " + path.toStdString());
    return file.readAll();
}

// (a) The program's path.
double RunProgram(const QString& path, TColor pick)
{
    const auto start = Clock::now();
    {
        TrackDocument document;
        LoadTrack(document, path);
        ReadColorBlock(document);
        document.RailColor = pick;
        WriteColorBlock(document);
        SaveTrack(document, document.CurrentFile);
    } // the document's buffer is freed inside the timed span, like the raw one
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void PutColour(std::byte* record, TColor pick)
{
    const TTrackColor colour = ColorToTrackColor(pick);
    PutFloat(record, colour.Red);
    PutFloat(record + 4, colour.Green);
    PutFloat(record + 8, colour.Blue);
}

// (a) for a save after a save: the document stays loaded.
double RunProgramAgain(TrackDocument& document, TColor pick)
{
    const auto start = Clock::now();
    document.RailColor = pick;
    WriteColorBlock(document);
    if (ChangedOnDisk(document, document.CurrentFile))
        Fail("the program took its own save for another program's");
    SaveTrack(document, document.CurrentFile);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// (b) for a save after a save: the bytes are in memory already.
double RunRawAgain(const std::string& path, const std::string& temporary,
                   const bench::RawImage& image, TColor pick)
{
    const auto start = Clock::now();
    PutColour(image.Data.get() + image.Size - ColorBlockSize, pick);
    bench::RawReplace(path, temporary, image);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// (b) for a save in place: the whole-file read, then the block written over
// the file and synced.
double RunRawInPlace(const std::string& path, TColor pick)
{
    const auto start = Clock::now();
    {
        const auto [buffer, size] = RawRead(path);

        std::byte* block = buffer.get() + size - ColorBlockSize;
        PutColour(block, pick);
        const int out = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (out < 0)
            FailErrno("open", path);
        if (::pwrite(out, block, ColorBlockSize, static_cast<off_t>(size - ColorBlockSize)) !=
            ColorBlockSize)
            FailErrno("pwrite", path);
        if (::fdatasync(out) != 0)
            FailErrno("fdatasync", path);
        if (::close(out) != 0)
            FailErrno("close", path);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// (b) The raw baseline; see the comment at the top of the file.
double RunRaw(const std::string& path, const std::string& temporary)
{
    const auto start = Clock::now();
    {
        bench::RawReplace(path, temporary, RawRead(path));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Fixture
{
    Way way;
    QString programFile;
    std::string rawFile;
    std::string rawTemporary;
    // For Way::Again: the program's document and the raw bytes, kept loaded.
    std::unique_ptr<TrackDocument> document;
    bench::RawImage rawImage;
};

std::map<std::string, Fixture> fixtures;

std::string KeyOf(const SizeCase& sizeCase, Way way)
{
    return std::string(NameOf(way)) + '/' + sizeCase.label;
}

double RunRawWay(const Fixture& fixture, TColor pick)
{
    switch (fixture.way) {
    case Way::Replace:
        return RunRaw(fixture.rawFile, fixture.rawTemporary);
    case Way::InPlace:
        return RunRawInPlace(fixture.rawFile, pick);
    case Way::Again:
        return RunRawAgain(fixture.rawFile, fixture.rawTemporary, fixture.rawImage, pick);
    }
    return 0.0;
}

double RunProgramWay(const Fixture& fixture, TColor pick)
{
    return fixture.way == Way::Again ? RunProgramAgain(*fixture.document, pick)
                                     : RunProgram(fixture.programFile, pick);
}

ino_t InodeOf(const QString& path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        FailErrno("stat", path.toStdString());
    return info.st_ino;
}

// Made on first use, outside any timed span; one untimed pair warms both paths
// up and checks that each keeps every byte outside the colour block.
Fixture& FixtureFor(const SizeCase& sizeCase, Way way)
{
    const std::string key = KeyOf(sizeCase, way);
    if (auto found = fixtures.find(key); found != fixtures.end())
        return found->second;

    const QString base = fixtureDir->filePath(QString::fromLatin1(sizeCase.label) +
                                              QLatin1Char('-') + QString::fromLatin1(NameOf(way)));
    Fixture fixture{way,
                    base + QStringLiteral("-program.rcd"),
                    (base + QStringLiteral("-raw.rcd")).toStdString(),
                    (base + QStringLiteral("-raw.rcd.tmp")).toStdString(),
                    nullptr,
                    {}};
    const QByteArray image = MakeImage(sizeCase.bytes);
    WriteWhole(fixture.programFile, image);
    WriteWhole(QString::fromStdString(fixture.rawFile), image);
    // A second name makes the program write in place.
    if (way == Way::InPlace &&
        ::link(QFile::encodeName(fixture.programFile).constData(),
               QFile::encodeName(base + QStringLiteral("-program-link.rcd")).constData()) != 0)
        FailErrno("link", fixture.programFile.toStdString());
    if (way == Way::Again) {
        fixture.document = std::make_unique<TrackDocument>();
        LoadTrack(*fixture.document, fixture.programFile);
        ReadColorBlock(*fixture.document);
        fixture.rawImage = RawRead(fixture.rawFile);
        // Saved once already, as the rows measure the saves after.
        RunProgramWay(fixture, PickB);
    }
    // Taken last: two replacements may bring back the first number.
    const ino_t inode = InodeOf(fixture.programFile);

    RunProgramWay(fixture, PickA);
    RunRawWay(fixture, PickA);
    if ((InodeOf(fixture.programFile) == inode) != (way == Way::InPlace))
        Fail(std::string("the program's save did not ") +
             (way == Way::InPlace ? "write in place" : "replace the file"));

    const QByteArray saved = ReadWhole(fixture.programFile);
    if (saved.size() != image.size() ||
        std::memcmp(saved.constData(), image.constData(), image.size() - ColorBlockSize) != 0)
        Fail("the program's save changed bytes outside the colour block");
    TrackDocument check;
    LoadTrack(check, fixture.programFile);
    ReadColorBlock(check);
    if (check.RailColor != PickA || check.SpineColor != FixtureColours[1] ||
        check.SupportColor != FixtureColours[2])
        Fail("the program's save did not write the expected colour block");
    const QByteArray rawSaved = ReadWhole(QString::fromStdString(fixture.rawFile));
    if (rawSaved.size() != image.size() ||
        std::memcmp(rawSaved.constData(), image.constData(), image.size() - ColorBlockSize) != 0)
        Fail("the raw baseline changed bytes outside the colour block");

    return fixtures.emplace(key, std::move(fixture)).first->second;
}

void BM_SaveTrack(benchmark::State& state, const SizeCase& sizeCase, Way way)
{
    const Fixture* fixture = nullptr;
    try {
        fixture = &FixtureFor(sizeCase, way);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        for (auto _ : state) {
        }
        return;
    }

    Results& out = results[KeyOf(sizeCase, way)];
    double programSum = 0.0;
    double rawSum = 0.0;
    std::int64_t i = 0;
    for (auto _ : state) {
        double program = 0.0;
        double raw = 0.0;
        try {
            const TColor pick = (i % 2 == 0) ? PickB : PickA;
            if (i % 2 == 0) {
                program = RunProgramWay(*fixture, pick);
                raw = RunRawWay(*fixture, pick);
            } else {
                raw = RunRawWay(*fixture, pick);
                program = RunProgramWay(*fixture, pick);
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        state.SetIterationTime(program);
        programSum += program;
        rawSum += raw;
        out.program.push_back(program);
        out.raw.push_back(raw);
        ++i;
    }
    if (state.error_occurred() || i == 0)
        return;

    using benchmark::Counter;
    state.counters["raw_ms"] = Counter(rawSum * 1e3, Counter::kAvgIterations);
    state.counters["ratio"] = Counter(programSum / rawSum);
    state.SetBytesProcessed(state.iterations() * sizeCase.bytes);
    out.repRatios.push_back(programSum / rawSum);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

std::string FilesystemOf(const QString& dir)
{
    struct statfs info
    {};
    if (::statfs(QFile::encodeName(dir).constData(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
        return "ext2/3/4";
    case 0x01021994:
        return "tmpfs (fdatasync is free here: not a disk)";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x794C7630:
        return "overlayfs";
    case 0x2FC12FC1:
        return "zfs";
    case 0xF2F52010:
        return "f2fs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
        return hex;
    }
    }
}

void PrintSummary()
{
    bool any = false;
    for (const Way way : Ways)
        for (const SizeCase& sizeCase : Cases) {
            const auto found = results.find(KeyOf(sizeCase, way));
            if (found == results.end() || found->second.repRatios.empty())
                continue;
            if (!any) {
                std::printf("\nProgram path (a) vs raw baseline (b), interleaved; medians\n");
                std::printf("%-8s %-6s %5s %6s %12s %12s %14s %8s  %s\n", "way", "size", "reps",
                            "pairs", "(a) ms", "(b) ms", "ratio (a)/(b)", "goal", "verdict");
                any = true;
            }
            const Results& r = found->second;
            const double ratio = Median(r.repRatios);
            char goal[16] = "-";
            const char* verdict = "";
            if (sizeCase.goal > 0.0 && way != Way::InPlace) {
                std::snprintf(goal, sizeof goal, "<= %.2f", sizeCase.goal);
                verdict = ratio <= sizeCase.goal ? "met" : "MISSED";
            }
            std::printf("%-8s %-6s %5zu %6zu %12.3f %12.3f %14.3f %8s  %s\n", NameOf(way),
                        sizeCase.label, r.repRatios.size(), r.program.size(),
                        Median(r.program) * 1e3, Median(r.raw) * 1e3, ratio, goal, verdict);
        }
    if (any)
        std::printf(
            "(a) ms, (b) ms: median over all iterations. ratio: median over repetitions of\n"
            "sum(a)/sum(b) within the repetition (the ratio_median row above).\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults that the command line can override (the last flag given wins).
    std::vector<char*> args{argv[0]};
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(DefaultRepetitions);
    std::string aggregates = "--benchmark_display_aggregates_only=true";
    std::string tabular = "--benchmark_counters_tabular=true";
    args.push_back(repetitions.data());
    args.push_back(aggregates.data());
    args.push_back(tabular.data());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    // QDir::tempPath() is the canonical $TMPDIR (else /tmp): empty when that
    // directory does not exist, which must not put the fixture in "/".
    const QString tempRoot = QDir::tempPath();
    if (tempRoot.isEmpty()) {
        std::fprintf(
            stderr,
            "bench_track_io: the temporary directory ($TMPDIR, else /tmp) does not exist\n");
        return 1;
    }
    fixtureDir =
        std::make_unique<QTemporaryDir>(tempRoot + QStringLiteral("/bench_track_io-XXXXXX"));
    if (!fixtureDir->isValid()) {
        std::fprintf(stderr, "bench_track_io: cannot create a temporary directory under %s\n",
                     qPrintable(tempRoot));
        return 1;
    }
    benchmark::AddCustomContext("fixture_dir", fixtureDir->path().toStdString());
    benchmark::AddCustomContext("fixture_fs", FilesystemOf(fixtureDir->path()));

    for (const Way way : Ways)
        for (const SizeCase& sizeCase : Cases) {
            benchmark::RegisterBenchmark(("BM_SaveTrack/" + KeyOf(sizeCase, way)).c_str(),
                                         BM_SaveTrack, sizeCase, way)
                ->Iterations(sizeCase.iterations)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    fixtures.clear();
    fixtureDir.reset();
    return 0;
}
