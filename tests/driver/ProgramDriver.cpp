// A Qt input plugin that the program's process test loads into the program
// (QT_QPA_GENERIC_PLUGINS=plumbrightdriver), so that the program under test is
// the one that ships, unchanged. Once the main window is on screen it prints
// what a user sees of it, then presses Alt+X as a user would.
#include <QApplication>
#include <QGenericPlugin>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

void Say(const QString& line)
{
    // UTF-8 on every system: a file name in the caption may hold characters
    // that Windows' ANSI code page lacks.
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class ProgramDriver : public QObject
{
public:
    ProgramDriver() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose || driven_)
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isExposed())
            return false;
        driven_ = true;
        // Once the expose has been handled and painted.
        QMetaObject::invokeMethod(
            this, [this, shown = QPointer<QWindow>(window)] { Drive(shown); },
            Qt::QueuedConnection);
        return false;
    }

private:
    void Drive(QWindow* window)
    {
        if (!window)
            return Say(QStringLiteral("gone"));
        QWidget* form = nullptr;
        int shown = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == window)
                form = widget;
            shown += widget->isVisible() ? 1 : 0;
        }
        if (!form)
            return Say(QStringLiteral("no widget"));
        const auto* menu = form->findChild<QMenuBar*>();
        const int menuHeight = menu ? menu->height() : 0;
        Say(QStringLiteral("caption ") + window->title());
        Say(QStringLiteral("client %1x%2").arg(form->width()).arg(form->height() - menuHeight));
        Say(QStringLiteral("resizable %1").arg(form->minimumSize() != form->maximumSize()));
        Say(QStringLiteral("windows %1").arg(shown));
        Say(QStringLiteral("pressing Alt+X"));
        // What QTest::keyClick does, less the event processing it runs in
        // between: on Windows that nested run would swallow the wake-up of the
        // exit that Alt+X asks for, and the program would sleep on.
        qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_X, Qt::AltModifier);
        qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_X, Qt::AltModifier);
    }

    bool driven_ = false;
};

} // namespace

class ProgramDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ProgramDriver.json")

public:
    QObject* create(const QString&, const QString&) override
    {
        // The application deletes what its input plugins make, after its
        // children: a parent would delete it twice.
        return new ProgramDriver;
    }
};

#include "ProgramDriver.moc"
