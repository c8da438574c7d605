#include "gui/main_window.h"

#include "app/app_model.h"
#include "gui/model_watch.h"
#include "gui/setup/add_account_presenter.h"

#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

MainWindow::MainWindow(std::shared_ptr<AppModel> model, QWidget* parent)
    : QMainWindow(parent), model_(std::move(model)) {
    setWindowTitle(titleFor(0));
    resize(1320, 820);
    setMinimumSize(1080, 620);

    auto* const status = new QLabel(this);
    status->setAlignment(Qt::AlignCenter);
    setCentralWidget(status);
    ModelWatch::watch(status, [status, model = model_] {
        const std::string& text = model->status.get();
        status->setText(text.empty() ? QStringLiteral("Tolvex Mail") : QString::fromStdString(text));
    });

    presentAddAccountSheet(this, model_);
    // The first-run pages are not built yet: a first run without accounts goes straight to the sheet,
    // without recording that the first run is done.
    ModelWatch::watch(this, [model = model_] {
        if (model->showOnboarding.get()) {
            model->showOnboarding = false;
            model->showAddAccount = true;
        }
    });
}

QString MainWindow::titleFor(int unreadCount) {
    return unreadCount > 0 ? QStringLiteral("Tolvex Mail (%1)").arg(unreadCount)
                           : QStringLiteral("Tolvex Mail");
}

} // namespace tolvex
