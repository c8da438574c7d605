#include "gui/setup/add_account_presenter.h"

#include "app/app_model.h"
#include "gui/model_watch.h"
#include "gui/setup/add_account_sheet.h"

#include <QPointer>

namespace tolvex {

void presentAddAccountSheet(QWidget* window, std::shared_ptr<AppModel> model) {
    auto sheet = std::make_shared<QPointer<AddAccountSheet>>();
    ModelWatch::watch(window, [window, model, sheet] {
        const bool wanted = model->showAddAccount.get();
        if (wanted && !*sheet) {
            *sheet = new AddAccountSheet(model, window);
            (*sheet)->open();
        } else if (!wanted && *sheet) {
            (*sheet)->form()->sheetOpen = false;
            (*sheet)->hide();
            (*sheet)->deleteLater();
            *sheet = nullptr;
            model->addAccountProvider = std::nullopt;
        }
    });
}

} // namespace tolvex
