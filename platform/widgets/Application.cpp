#include "Application.h"

#include "ErrorReport.h"
#include "Hints.h"
#include "NoSettings.h"
#include "Shape.h"
#include "Style.h"

#include <QEvent>
#include <QFileOpenEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyle>
#include <QWidget>

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    KeepNoSettings();
    InstallShapeAccessibility();
    // On top of whichever style Qt chose; ownership passes to the application.
    setStyle(new TStyle(style()->name()));
}

TApplication::~TApplication() = default;

TApplication* TApplication::Instance()
{
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::SetHint(const QString& hint)
{
    if (hint == hint_)
        return;
    hint_ = hint;
    emit HintChanged();
}

namespace {

// Qt reports only which item becomes highlighted, not that none is any more
// (the pointer on a separator or outside the menu); so the menu is looked at
// again after whatever can move its highlight.
class TMenuHighlightWatch : public QObject
{
public:
    TMenuHighlightWatch(QMenu* menu, TApplication* application)
        : QObject(menu), menu_(menu), application_(application)
    {
        menu->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Leave:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            QMetaObject::invokeMethod(this, &TMenuHighlightWatch::Update, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Update()
    {
        if (menu_->isVisible())
            application_->SetHint(LongHint(HintOf(menu_->activeAction())));
    }

    QMenu* menu_;
    TApplication* application_;
};

} // namespace

void TApplication::TrackMenuHints(QMenuBar* menuBar)
{
    auto showHintOf = [this](const QAction* action) { SetHint(LongHint(HintOf(action))); };
    connect(menuBar, &QMenuBar::hovered, this, showHintOf);
    for (QMenu* menu : menuBar->findChildren<QMenu*>()) {
        connect(menu, &QMenu::hovered, this, showHintOf);
        connect(menu, &QMenu::aboutToHide, this, [this] { SetHint(QString()); });
        new TMenuHighlightWatch(menu, this); // owned by the menu
    }
}

bool TApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        emit FileOpenRequested(static_cast<QFileOpenEvent*>(event)->url());
        return true;
    }
    return QApplication::event(event);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Enter || type == QEvent::Leave) && receiver->isWidgetType())
        PointerMoved(static_cast<QWidget*>(receiver), type == QEvent::Enter);
    if (type == QEvent::Hide && receiver->isWidgetType())
        WindowHidden(static_cast<QWidget*>(receiver));
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Handlers guard themselves; this only catches what slipped past them,
        // since nothing may unwind through the event loop.
        ReportCurrentException(receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window()
                                                        : nullptr);
        return false;
    }
}

void TApplication::WindowHidden(QWidget* widget)
{
    if (!widget->isWindow() || widget->windowModality() == Qt::NonModal)
        return;
    // Whatever popped up from a modal dialog (a completion list, a menu, a
    // list of choices) goes with it: left open it would sit over the window
    // below, keep the hints from following the pointer and eat a click.
    for (int guard = 0; guard < 16 && activePopupWidget(); ++guard)
        activePopupWidget()->close();
    if (!widget->parentWidget())
        return;
    // The window a modal dialog came from takes the keyboard back when it
    // closes. Window managers do that; without one nothing would, and keys
    // such as Alt+X would go nowhere.
    const QPointer<QWidget> owner = widget->parentWidget()->window();
    QMetaObject::invokeMethod(
        this,
        [owner] {
            const QWidget* modal = activeModalWidget();
            if (owner && owner->isVisible() && !activeWindow() && (!modal || modal == owner))
                owner->activateWindow();
        },
        Qt::QueuedConnection);
}

void TApplication::PointerMoved(QWidget* widget, bool entered)
{
    // Enter events arrive outermost first and Leave events innermost first, so
    // the last one seen names the deepest control under the pointer.
    underPointer_ = entered ? widget : (widget->isWindow() ? nullptr : widget->parentWidget());
    if (updatePending_)
        return;
    updatePending_ = true;
    // Brought up to date once the pending events are handled.
    QMetaObject::invokeMethod(this, &TApplication::UpdateHintFromPointer, Qt::QueuedConnection);
}

void TApplication::UpdateHintFromPointer()
{
    updatePending_ = false;
    // While a menu is open its items own the hint.
    if (activePopupWidget())
        return;
    SetHint(LongHint(EffectiveHint(underPointer_)));
}

} // namespace platform
