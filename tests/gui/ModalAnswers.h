#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace gui {

// Answers the modal dialogs a command opens, in the order given, from inside
// the dialog's own event loop. A dialog that does not come within the time
// limit, or one that nobody expected, fails the test and is closed so the
// test never hangs.
class ModalAnswers
{
public:
    explicit ModalAnswers(int timeoutMs = 10000);
    ~ModalAnswers();

    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    template <typename Dialog> ModalAnswers& Then(std::function<void(Dialog*)> answer)
    {
        steps_.push_back({Dialog::staticMetaObject.className(), [answer](QWidget* widget) {
                              if (auto* dialog = qobject_cast<Dialog*>(widget))
                                  answer(dialog);
                          }});
        return *this;
    }

    // True once every expected dialog was answered.
    bool Done() const { return steps_.empty(); }

private:
    struct Step
    {
        QString ClassName;
        std::function<void(QWidget*)> Answer;
    };

    void Poll();
    void Fail(const QString& why);

    std::deque<Step> steps_;
    QTimer timer_;
    int timeoutMs_;
    int waitedMs_ = 0;
    QList<QPointer<QWidget>> answered_;
};

} // namespace gui
