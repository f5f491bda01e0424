#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

// The texts of a window as a person reads them in its picture: every visible
// text of a label, a button or a tab stands out from what it is drawn on and
// fits where it is drawn, a face named bold is drawn bold, and a button looks
// different when it is disabled.
class WindowTexts
{
public:
    // The least contrast ratio readable text has against its background.
    static constexpr double MinimumContrast = 4.5;

    // The colours a text area shows: the one most of it has, and the one that
    // enough pixels stand out from it as far as, to be the text's own.
    struct Ink
    {
        QColor text;
        QColor background;
    };

    // picture: the window grabbed from the screen, whose top left corner is at
    // pictureOrigin in screen coordinates.
    WindowTexts(QWidget* window, const QImage& picture, const QPoint& pictureOrigin);

    // Empty when every text passes, else what is wrong, a line for each text that does not.
    // A button is shown disabled and enabled for a moment to compare the two.
    QString check() const;

    // 1 for two equal colours, 21 for black on white.
    static double contrast(const QColor& first, const QColor& second);
    static Ink inkOf(const QImage& picture, const QRect& area);

private:
    QRect visibleRect(QWidget* widget) const;
    bool coveredByAnother(QWidget* widget, const QRect& visible) const;
    QString contrastProblem(QWidget* widget, const QRect& area) const;
    QString tabProblem(QWidget* bar, const QRect& visible) const;
    QString textProblem(QWidget* widget) const;

    QPointer<QWidget> m_window;
    QImage m_picture;
    QPoint m_origin;
};
