#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TAboutBox;
}

// Shown modally from the Help menu; one instance lives for the whole run, so
// whatever the user types into its memo is still there next time.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Build();

    std::unique_ptr<Ui::TAboutBox> ui_;
};

// The About box while it exists.
extern TAboutBox* AboutBox;
