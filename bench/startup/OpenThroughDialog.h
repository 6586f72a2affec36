#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

class TMainForm;

namespace bench {

// Opens a track through the program's own Open command and its real file
// dialog, answered as a user would: the path typed into the name field, then
// Return. Reports the resident set with the dialog up, once the track is
// loaded, and once things have settled, then quits the application.
class OpenThroughDialog : public QObject
{
public:
    OpenThroughDialog(TMainForm& form, QString path, std::int64_t mainEnteredNs);

    // Call from the event loop; returns once the report is out.
    void Run();

private:
    void Poll();
    void Fail(const char* why);

    TMainForm& form_;
    const QString path_;
    const std::int64_t mainEnteredNs_;
    QTimer poll_;
    QElapsedTimer waited_;
    bool answered_ = false;
};

} // namespace bench
