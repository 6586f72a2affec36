#pragma once

#include <QObject>
#include <initializer_list>
#include <memory>
#include <utility>

class QWidget;

namespace platform {

// Once at start-up: where Qt keeps settings in files, they go where no file
// can be made.
void KeepNoSettings();

// Qt's file and colour dialogs read the user's Qt settings (recent folders,
// custom colours) when they are made and store theirs when destroyed, always
// in the system's own store: the registry on Windows, the preferences on
// macOS, which no path can redirect. While a TNoSettings exists, that store
// is out of the dialogs' reach. Not to be nested.
class TNoSettings
{
public:
    TNoSettings();
    ~TNoSettings();

    TNoSettings(const TNoSettings&) = delete;
    TNoSettings& operator=(const TNoSettings&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A dialog of Qt's made so that it finds no remembered state.
template <typename Dialog, typename... Arguments>
Dialog* NewDialog(QWidget* parent, Arguments&&... arguments)
{
    const TNoSettings noSettings;
    return new Dialog(parent, std::forward<Arguments>(arguments)...);
}

// Destroys the dialogs before their owner does, so that they store nothing.
void DeleteDialogs(std::initializer_list<QObject*> dialogs);

} // namespace platform
