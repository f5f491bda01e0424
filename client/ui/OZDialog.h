#pragma once

#include <QDialog>
#include <QPoint>

// The base of every dialog of the client and of its main window: centred under
// the mouse cursor when built, shown again where it was last hidden, kept above
// the bottom of the screen, deaf to Escape, Return and Enter, and brought up
// only through display().
class OZDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OZDialog(QWidget* parent = nullptr);

    void moveToCenter();

    // Titles of the main window and of every dialog; the client's start sets both.
    static QString windowTitle_;
    static QString windowTitleShort_;
    // While true the status window and the main window do not bring themselves up on a
    // change of the activation state.
    static bool notBlinkVudevo_;

public slots:
    // Clears popups, modal windows and, for a top-level dialog, the client's
    // other dialogs out of the way, then shows this one in front: the user went
    // from one dialog to this one.
    virtual void display();
    // Shows this one in front when the client opens it of its own accord: what
    // the user has open stays open, a running test or unsaved settings included.
    void displayUnasked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

    void hideAllPopupWindows();

private:
    void clearActiveWindows(QWidget* (*active)());
    void deafenButtons();
    void closeOtherDialogs();

    QPoint m_rememberedPos;
};
