#include "FileDialog.h"
#include "SystemSaveDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <memory>
#include <shobjidl.h>
#include <string>
#include <vector>
#include <windows.h>

namespace platform {

namespace {

struct Releaser
{
    void operator()(IUnknown* object) const { object->Release(); }
};

template <typename T> using ComPtr = std::unique_ptr<T, Releaser>;

bool UsesSystemDialogs(const QFileDialog* dialog)
{
    return !QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs) &&
           !dialog->testOption(QFileDialog::DontUseNativeDialog) &&
           QGuiApplication::platformName() == QStringLiteral("windows");
}

std::wstring Wide(const QString& text)
{
    return text.toStdWString();
}

// Notes the name in the dialog's name field as the user confirms it, before
// the dialog makes its result of it. Lives on the stack while it is advised.
class TypedName : public IFileDialogEvents
{
public:
    QString Text;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IFileDialogEvents) {
            *object = static_cast<IFileDialogEvents*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog* dialog) override
    {
        PWSTR name = nullptr;
        if (SUCCEEDED(dialog->GetFileName(&name)) && name) {
            Text = QString::fromWCharArray(name);
            CoTaskMemFree(name);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*,
                                               FDE_SHAREVIOLATION_RESPONSE*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*,
                                          FDE_OVERWRITE_RESPONSE*) override
    {
        return E_NOTIMPL;
    }
};

} // namespace

// Qt's own wrapper of this dialog always gives it a default extension, the
// first filter's when the program gives none, and the dialog then appends the
// filter's extension to any name whose extension differs. This one is given
// none: the save command completes a bare name itself and refuses the rest.
// Wine's dialog appends the filter's extension even so, hence the typed name.
std::optional<SystemChoice>
ChooseWithSystemSaveDialog(QFileDialog* dialog, const QString& directory, const QString& name)
{
    if (dialog->acceptMode() != QFileDialog::AcceptSave || !UsesSystemDialogs(dialog))
        return std::nullopt;
    IFileSaveDialog* created = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&created))))
        return std::nullopt;
    const ComPtr<IFileSaveDialog> system(created);

    const QStringList filters = dialog->nameFilters();
    std::vector<std::wstring> texts;
    texts.reserve(static_cast<std::size_t>(filters.size()) * 2);
    std::vector<COMDLG_FILTERSPEC> types;
    for (const QString& filter : filters) {
        texts.push_back(Wide(filter));
        const wchar_t* const text = texts.back().c_str();
        texts.push_back(Wide(FilterPatterns(filter).join(u';')));
        types.push_back({text, texts.back().c_str()});
    }
    if (!types.empty()) {
        system->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        const qsizetype selected = filters.indexOf(dialog->selectedNameFilter());
        system->SetFileTypeIndex(static_cast<UINT>(selected < 0 ? 1 : selected + 1));
    }
    system->SetTitle(Wide(dialog->windowTitle()).c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    system->GetOptions(&options);
    // A read-only target is the program's to report, as any file it cannot create.
    options = (options | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_OVERWRITEPROMPT) &
              ~FILEOPENDIALOGOPTIONS(FOS_NOREADONLYRETURN);
    if (dialog->testOption(QFileDialog::DontConfirmOverwrite))
        options &= ~FILEOPENDIALOGOPTIONS(FOS_OVERWRITEPROMPT);
    system->SetOptions(options);
    // A folder that does not exist leaves the dialog where Windows would start it.
    IShellItem* folder = nullptr;
    const std::wstring folderPath = Wide(QDir::toNativeSeparators(directory));
    if (!directory.isEmpty() && SUCCEEDED(SHCreateItemFromParsingName(folderPath.c_str(), nullptr,
                                                                      IID_PPV_ARGS(&folder)))) {
        system->SetFolder(folder);
        folder->Release();
    }
    system->SetFileName(Wide(name).c_str());

    TypedName typed;
    DWORD cookie = 0;
    const bool advised = SUCCEEDED(system->Advise(&typed, &cookie));
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const HRESULT shown = system->Show(owner ? reinterpret_cast<HWND>(owner->winId()) : nullptr);
    if (advised)
        system->Unadvise(cookie);
    if (FAILED(shown))
        return SystemChoice{};
    UINT type = 0;
    if (SUCCEEDED(system->GetFileTypeIndex(&type)) && type >= 1 &&
        type <= static_cast<UINT>(filters.size()))
        dialog->selectNameFilter(filters.at(type - 1));
    IShellItem* result = nullptr;
    if (FAILED(system->GetResult(&result)))
        return SystemChoice{};
    const ComPtr<IShellItem> chosen(result);
    PWSTR path = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return SystemChoice{};
    const QString chosenPath = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return SystemChoice{chosenPath, typed.Text};
}

} // namespace platform
