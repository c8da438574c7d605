#include "gui/setup/add_account_presenter.h"

#include "app/app_model.h"
#include "gui/model_watch.h"
#include "gui/setup/add_account_sheet.h"
#include "gui/theme/soft_shadow.h"
#include "gui/theme/theme_colors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace tolvex {
namespace {

// Dims the window behind the sheet, covering it whole as it is resized, and holds the sheet in its middle
// with the sheet's shadow under it. It takes the clicks meant for the window behind.
class SheetBackdrop final : public QWidget {
public:
    SheetBackdrop(QWidget* window, std::shared_ptr<AppModel> model) : QWidget(window) {
        setObjectName(QStringLiteral("sheetBackdrop"));
        sheet_ = new AddAccountSheet(std::move(model), this);
        window->installEventFilter(this);
        setGeometry(window->rect());
        placeSheet();
        raise();
        show();
    }

    AddAccountSheet* sheet() const { return sheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            placeSheet();
        } else if (watched == parent() && event->type() == QEvent::ChildAdded) {
            raise();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, isDarkLook(palette()) ? 120 : 70));
        paintSheetShadow(painter, sheet_->geometry(), AddAccountSheet::cornerRadius);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    // In the middle, and lower than in full where the window is too low for it.
    void placeSheet() {
        constexpr int margin = 12;
        const int low = std::max(height() - 2 * margin, sheet_->minimumSizeHint().height());
        QRect place(0, 0, sheet_->width(), std::min(low, AddAccountSheet::fullHeight));
        place.moveCenter(rect().center());
        place.moveTop(std::max(0, place.top()));
        sheet_->setGeometry(place);
    }

    AddAccountSheet* sheet_;
};

} // namespace

void presentAddAccountSheet(QWidget* window, std::shared_ptr<AppModel> model) {
    auto backdrop = std::make_shared<QPointer<SheetBackdrop>>();
    ModelWatch::watch(window, [window, model, backdrop] {
        const bool wanted = model->showAddAccount.get();
        if (wanted && !*backdrop) {
            *backdrop = new SheetBackdrop(window, model);
        } else if (!wanted && *backdrop) {
            (*backdrop)->sheet()->form()->sheetOpen = false;
            // Hidden now, deleted once the sheet's own handler (Cancel, Escape) has returned.
            (*backdrop)->hide();
            (*backdrop)->deleteLater();
            *backdrop = nullptr;
            model->addAccountProvider = std::nullopt;
        }
    });
}

} // namespace tolvex
