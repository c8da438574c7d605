// The keyboard focus as the app draws it: a 1.5-point ring in the accent just inside a control's edge,
// in the look in effect. Controls that paint themselves call paintFocusRing; stock and composite pieces
// (a text field, a scroll area, a web view) get a FocusRing laid over them. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

class QPainter;

namespace tolvex {

// The ring inside `area` with corners of `radius`, in the accent of `widget`'s look.
void paintFocusRing(QPainter& painter, const QRectF& area, double radius, const QWidget* widget);

class FocusRing final : public QWidget {
public:
    // Whose focus the ring shows: the target's own, or also that of any widget inside it (a field or a
    // web view that fills a card).
    enum class Reach { itself, within };

    // Shows the ring over `target` while it (or, with `within`, a widget inside it) has the keyboard
    // focus, `outset` points beyond its edge (for text that runs up to it). The ring lies over the
    // target in its parent, above the other children there, and lets the mouse through.
    static FocusRing* attach(QWidget* target, double radius, QMargins outset = {},
                             Reach reach = Reach::itself);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FocusRing(QWidget* target, double radius, QMargins outset, Reach reach);
    void follow();

    QPointer<QWidget> target_;
    double radius_;
    QMargins outset_;
    Reach reach_;
};

} // namespace tolvex
