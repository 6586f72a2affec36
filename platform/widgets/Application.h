#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QUrl>

class QMenuBar;
class QWidget;

namespace platform {

// The application object: a title of its own, the task-bar button's text and
// the caption of the message boxes that carry it, the error report among them
// (Qt must not append it to window captions); the current hint text with a
// change signal; and the last-ditch error boundary for anything that escapes
// an event handler.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    static TApplication* Instance();

    const QString& Title() const noexcept { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    const QString& Hint() const noexcept { return hint_; }
    void SetHint(const QString& hint);

    // Menu items report their long hints while highlighted, disabled ones too.
    void TrackMenuHints(QMenuBar* menuBar);

    bool notify(QObject* receiver, QEvent* event) override;

signals:
    // Only when the text actually changes.
    void HintChanged();
    // A file the system asks the program to open: macOS's Finder does so with
    // an event, never on the command line.
    void FileOpenRequested(const QUrl& file);

protected:
    bool event(QEvent* event) override;

private:
    void PointerMoved(QWidget* widget, bool entered);
    void WindowHidden(QWidget* widget);
    void UpdateHintFromPointer();

    QString title_;
    QString hint_;
    QPointer<QWidget> underPointer_;
    bool updatePending_ = false;
};

} // namespace platform
