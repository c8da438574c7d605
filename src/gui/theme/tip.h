// A hover tip on any widget: the bubble shows after the pointer has rested on the host for 0.55 s and
// goes the moment it leaves (or is pressed, or disabled); entering again starts the wait afresh. The wait is
// a task on the run loop (its continuous clock), cancelled on leave, re-entry and when the tip goes. The
// bubble lives over the host's window only while shown and takes no pointer events. The tip is a child of the
// host (deleted with it); the host's size and layout do not change. Main thread.
#pragma once

#include "platform/async/task_handle.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace tolvex {

class RunLoop;
class TipBubble;

class Tip final : public QObject {
public:
    enum class Anchor { leading, center, trailing };

    static Tip* attach(QWidget* host, RunLoop& loop, const QString& text, bool above, Anchor anchor);

    ~Tip() override;

    bool shown() const { return state_->shown; }
    // The bubble while shown, else null.
    QWidget* bubble() const;
    const QString& text() const { return text_; }
    void setText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct State {
        bool shown = false;
    };

    Tip(QWidget* host, RunLoop& loop, const QString& text, bool above, Anchor anchor);
    void entered();
    void left();
    void show();
    void place();
    void removeBubble();

    QWidget* host_;
    RunLoop& loop_;
    QString text_;
    bool above_;
    Anchor anchor_;
    std::shared_ptr<State> state_;
    TaskHandle pending_;
    QPointer<TipBubble> bubble_;
};

} // namespace tolvex
