// The AI rewrite menu at the end of the compose window's format bar: rewrites the selection, or the whole
// text when nothing is selected, in one of four styles. The wide form (four chips) shows when it fits the
// width the bar gives it, else the compact menu; while AI is off only the compact menu, disabled. A
// reply's quote is left out: only the text before it is sent and replaced, and of a long text only the
// part the provider was given. The answer replaces that part only while it still holds the text sent;
// edits made meanwhile win. The rewrite's task is kept nowhere and outlives the menu. Main thread.
#pragma once

#include "app/rewrite_style.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QMenu;
class QStackedLayout;
class QToolButton;

namespace tolvex {

class AppModel;
class RichTextController;
class Spinner;
class Tip;

class AIRewriteMenu final : public QWidget {
    Q_OBJECT

public:
    AIRewriteMenu(std::shared_ptr<AppModel> model, std::shared_ptr<RichTextController> controller,
                  QWidget* parent = nullptr);

    bool working() const { return working_; }
    bool showsWide() const;
    QMenu* menu() const { return menu_; }
    QToolButton* compactButton() const { return compact_; }
    // The chips of the wide form, in menu order.
    const std::vector<QAbstractButton*>& chips() const { return chips_; }
    // Starts the rewrite in `style`; it runs on the model's loop.
    void rewrite(RewriteStyle style);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void setWorking(bool working);
    void chooseForm();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<RichTextController> controller_;
    bool working_ = false;
    bool aiOn_ = true;
    QStackedLayout* forms_;
    QWidget* wide_;
    QWidget* mark_;
    Spinner* wideSpinner_;
    std::vector<QAbstractButton*> chips_;
    QToolButton* compact_;
    Spinner* compactSpinner_;
    QMenu* menu_;
    Tip* compactTip_;
};

} // namespace tolvex
