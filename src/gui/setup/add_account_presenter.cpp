#include "gui/setup/add_account_presenter.h"

#include "app/app_model.h"
#include "gui/model_watch.h"
#include "gui/setup/add_account_sheet.h"
#include "gui/theme/theme_colors.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace tolvex {
namespace {

// Dims the window behind the sheet, covering it whole as it is resized; takes no input of its own (the
// sheet is modal).
class SheetBackdrop final : public QWidget {
public:
    explicit SheetBackdrop(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("sheetBackdrop"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        window->installEventFilter(this);
        setGeometry(window->rect());
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (watched == parent() && event->type() == QEvent::ChildAdded) {
            raise();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, isDarkLook(palette()) ? 120 : 70));
    }
};

} // namespace

void presentAddAccountSheet(QWidget* window, std::shared_ptr<AppModel> model) {
    auto sheet = std::make_shared<QPointer<AddAccountSheet>>();
    auto backdrop = std::make_shared<QPointer<QWidget>>();
    ModelWatch::watch(window, [window, model, sheet, backdrop] {
        const bool wanted = model->showAddAccount.get();
        if (wanted && !*sheet) {
            *backdrop = new SheetBackdrop(window);
            *sheet = new AddAccountSheet(model, window);
            (*sheet)->open();
        } else if (!wanted && *sheet) {
            (*sheet)->form()->sheetOpen = false;
            (*sheet)->hide();
            (*sheet)->deleteLater();
            *sheet = nullptr;
            delete backdrop->data();
            model->addAccountProvider = std::nullopt;
        }
    });
}

} // namespace tolvex
