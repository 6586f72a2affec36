#pragma once

#include "FileAccess.h"
#include "TrackDocument.h"

#include <QString>
#include <functional>
#include <optional>

// What a save needs the user's word on before it may write.
struct SaveQuestion
{
    enum Kind
    {
        // A file of that name is there, and no dialog asked about it yet.
        Exists,
        // Another program wrote the file since this one last read or wrote it.
        Changed,
        // The name now leads to another file than when it was chosen.
        LeadsElsewhere,
        // It leads to the same path, but that is now in another folder.
        OtherFolder,
    };

    Kind What = Exists;
    // The name as the user chose it.
    QString Path;
    // Where the name leads now: the file that would be written, and for
    // LeadsElsewhere and OtherFolder the route that Yes agrees to. Nothing
    // where its folder cannot be reached.
    std::optional<platform::FileRoute> Route;
    // Changed: the version that Yes would write over or into, as it was when
    // asked; another one is asked about again.
    std::optional<platform::FileStamp> Seen;
    // Changed: the file as it is now and the image both hold a colour
    // block, so the new colours can go into the file without the rest of
    // the image.
    bool CanMerge = false;

    // What a caller that answers no to everything reports: FileCreateError
    // for Exists, FileChangedError for Changed, PlaceChangedError otherwise.
    [[noreturn]] void Refuse() const;
};

// How Yes to a changed file is meant.
enum class ChangedAnswer
{
    // The new colour block goes into the file as it is now, its other bytes
    // kept: the other program's work stays.
    Merge,
    // The whole image replaces it.
    Replace,
};

// One save of a document, from the name the user chose to the file written.
// Each call either saves or writes nothing and returns the one question to
// ask next; after Yes (Agree) the caller calls again. The questions come in
// this order: where the name leads now, a file already there, a version
// another program wrote; then, found by the write itself, a version written
// or a change of place meanwhile (a save with nothing else to ask leaves the
// place to the write alone). A caller that says no to everything:
//     if (const auto question = save.SaveOrAsk())
//         question->Refuse();
class TrackSave
{
public:
    // `asked` is a path that the user already agreed to replace (the save
    // dialog's own question; a save over the opened track itself passes its
    // name). `recolour` puts the new colours into the image, once, right
    // before the first write: a save turned down before leaves the document
    // as it was.
    TrackSave(TrackDocument& document, QString path, QString asked = {},
              std::function<void(TrackDocument&)> recolour = {});

    // Nothing once the image is saved at path, which CurrentFile then names;
    // errors of the save itself are thrown as the platform raises them. A
    // question not agreed to is returned again, and nothing written.
    std::optional<SaveQuestion> SaveOrAsk();

    // Yes to the question SaveOrAsk just returned; `how` only for Changed.
    void Agree(const SaveQuestion& question, ChangedAnswer how = ChangedAnswer::Merge);

private:
    enum class Stage
    {
        Place,
        Exists,
        Changed,
        Write
    };

    std::optional<SaveQuestion> Ask(SaveQuestion question);
    SaveQuestion PlaceQuestion(const platform::FileRoute& now) const;
    SaveQuestion ChangedQuestion() const;
    void Write();
    void MergeAndWrite();

    TrackDocument& document_;
    QString path_;
    QString asked_;
    std::function<void(TrackDocument&)> recolour_;
    Stage stage_ = Stage::Exists;
    std::optional<SaveQuestion> pending_;
    // A question put off until the one about the place is answered.
    std::optional<SaveQuestion> held_;
    bool placeLooked_ = false;
    // What the user agreed to so far.
    std::optional<platform::FileRoute> route_;
    std::optional<platform::FileStamp> agreed_;
    bool merge_ = false;
};
