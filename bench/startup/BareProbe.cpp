// bench_startup_bare: the least a Qt Widgets main window costs, to hold the
// program's start-up and memory against. A QMainWindow with a menu bar of two
// menus and a status bar, about as large as the program's window; prints
// "painted ..." once it was first painted, then quits.
#include "FirstPaint.h"
#include "ProbeReport.h"
#include "ProcessClock.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char* argv[])
{
    const std::int64_t mainEntered = bench::MonotonicNs();
    QApplication application(argc, argv);
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open..."));
    file->addAction(QStringLiteral("&Save..."));
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"), &window, &QWidget::close);
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About..."));
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(275, 216);
    bench::FirstPaint firstPaint(window, [&] {
        bench::Report("painted", mainEntered);
        QCoreApplication::exit(0);
    });
    window.show();
    return application.exec();
}
