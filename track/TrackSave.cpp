#include "TrackSave.h"

#include "PlatformErrors.h"

#include <QFileInfo>
#include <utility>

void SaveQuestion::Refuse() const
{
    switch (What) {
    case Exists:
        break;
    case Changed:
        throw platform::FileChangedError(Path);
    case LeadsElsewhere:
    case OtherFolder:
        throw platform::PlaceChangedError(Path, Route.value_or(platform::FileRoute{}),
                                          What == OtherFolder);
    }
    throw platform::FileCreateError(Path);
}

TrackSave::TrackSave(TrackDocument& document, QString path, QString asked,
                     std::function<void(TrackDocument&)> recolour)
    : document_(document), path_(std::move(path)), asked_(std::move(asked)),
      recolour_(std::move(recolour)),
      // Where the name leads as the user chose it: the file opened, or what
      // the dialog showed.
      route_(RouteFor(document, path_))
{}

std::optional<SaveQuestion> TrackSave::SaveOrAsk()
{
    // Not agreed to, it stays the question.
    if (pending_)
        return pending_;
    if (held_)
        return pending_ = std::exchange(held_, std::nullopt);
    if (stage_ == Stage::Exists) {
        stage_ = Stage::Changed;
        const QFileInfo info(path_);
        const bool asked = !asked_.isEmpty() && QFileInfo(asked_) == info;
        if (info.exists() && !info.isDir() && !asked)
            return Ask({SaveQuestion::Exists, path_, platform::RouteOf(path_), {}, false});
    }
    if (stage_ == Stage::Changed) {
        stage_ = Stage::Write;
        // The version there when the question comes up is the one agreed to:
        // any written while it is open is asked about again.
        if (ChangedOnDisk(document_, path_))
            return Ask(ChangedQuestion());
    }
    if (recolour_)
        std::exchange(recolour_, {})(document_);
    try {
        if (merge_)
            MergeAndWrite();
        else
            Write();
        return std::nullopt;
    } catch (const platform::FileChangedError&) {
        return pending_ = ChangedQuestion();
    } catch (const platform::PlaceChangedError& error) {
        return pending_ = PlaceQuestion(error.Now());
    }
}

std::optional<SaveQuestion> TrackSave::Ask(SaveQuestion question)
{
    // Where the name leads is asked first: the other questions are about the
    // file there. Without them the write itself finds a change of place, and
    // a save that asks nothing looks the route up once.
    if (!placeLooked_) {
        placeLooked_ = true;
        const auto now = route_ ? platform::RouteOf(path_) : std::nullopt;
        if (now && !now->SamePlace(*route_)) {
            held_ = std::move(question);
            return pending_ = PlaceQuestion(*now);
        }
    }
    return pending_ = std::move(question);
}

void TrackSave::Agree(const SaveQuestion& question, ChangedAnswer how)
{
    pending_.reset();
    switch (question.What) {
    case SaveQuestion::Exists:
        break;
    case SaveQuestion::Changed:
        agreed_ = question.Seen;
        merge_ = how == ChangedAnswer::Merge && question.CanMerge;
        break;
    case SaveQuestion::LeadsElsewhere:
    case SaveQuestion::OtherFolder:
        // From now on the route agreed to is the one kept: the old one would
        // be found changed at every try.
        route_ = question.Route;
        break;
    }
}

SaveQuestion TrackSave::PlaceQuestion(const platform::FileRoute& now) const
{
    // The same text for another folder: "now leads to" would name the very
    // path the user chose.
    const bool samePath =
        route_ && now.Target == route_->Target && now.ThroughLink == route_->ThroughLink;
    return {
        samePath ? SaveQuestion::OtherFolder : SaveQuestion::LeadsElsewhere, path_, now, {}, false};
}

SaveQuestion TrackSave::ChangedQuestion() const
{
    const auto seen = platform::StampOf(path_);
    const bool canMerge =
        document_.TrackStream.Size() >= ColorBlockSize && seen && seen->Size >= ColorBlockSize;
    return {SaveQuestion::Changed, path_, platform::RouteOf(path_), seen, canMerge};
}

void TrackSave::Write()
{
    SaveTrack(document_, path_, agreed_, route_);
}

void TrackSave::MergeAndWrite()
{
    platform::TMemoryStream merged;
    platform::FileStamp stamp;
    platform::FileRoute route;
    try {
        // Closed again before the save: on Windows it is held unshared.
        platform::InputFile file(path_);
        stamp = file.Stamp();
        route = route_.value_or(file.Route());
        if (route_ && !file.Route().SamePlace(*route_))
            throw platform::PlaceChangedError(path_, file.Route());
        if (stamp != agreed_)
            throw platform::FileChangedError(path_);
        merged.LoadFromDevice(file.Device());
    } catch (const platform::FileOpenError&) {
        // Gone or out of reach since the question: asked about again.
        throw platform::FileChangedError(path_);
    }
    if (merged.Size() < ColorBlockSize)
        throw platform::FileChangedError(path_);
    const auto block = document_.TrackStream.Bytes().last(ColorBlockSize);
    merged.SetPosition(merged.Size() - ColorBlockSize);
    merged.Write(block.data(), ColorBlockSize);
    // The file as it was just read is the version to write over: a third
    // change meanwhile is asked about again.
    const platform::ExpectedFile expected{
        stamp, [&](QIODevice& contents) { return merged.MatchesLastFile(contents); },
        merged.ChangedSinceLastFile()};
    const platform::SavedFile saved = merged.SaveToFile(path_, &expected, &route);
    document_.TrackStream = std::move(merged);
    document_.CurrentFileStamp = saved.Stamp;
    document_.CurrentFileRoute = saved.Route;
    document_.CurrentFile = path_;
}
