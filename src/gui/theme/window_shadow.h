// The shadow of a frameless window over another window of the app, painted by the window under it: with
// no compositor a window cannot shade what lies beyond its edges. It falls as a sheet's does and shows
// while `floating` (or a dialog of its own) is the active window, and so in front of `under`; it follows
// the moves of both. A child of `under`, deleted with `floating`. Main thread.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace tolvex {

class WindowShadow final : public QWidget {
public:
    WindowShadow(QWidget& floating, QWidget& under);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> floating_;
    // The floating window's place in `under`.
    QRect panel_;
};

} // namespace tolvex
