// Loads a track, recolours it and saves it under a name, then writes
// "returned" to the log the preloaded SyncLog keeps: what came before that
// line came before the save returned.
#include "TrackDocument.h"

#include <QString>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    try {
        TrackDocument document;
        LoadTrack(document, QString::fromLocal8Bit(argv[2]));
        ReadColorBlock(document);
        document.RailColor = 0x13579B;
        WriteColorBlock(document);
        SaveTrack(document, QString::fromLocal8Bit(argv[3]));
    } catch (const std::exception&) {
        return 1;
    }
    std::FILE* const log = std::fopen(argv[1], "a");
    if (!log)
        return 1;
    std::fputs("returned 0 \n", log);
    return std::fclose(log) == 0 ? 0 : 1;
}
