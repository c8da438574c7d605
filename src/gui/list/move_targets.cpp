/*
 * Turns a list of folders into menu items, each of which hands a ready-made move to the caller's
 * callback when chosen. Titles and the notice come from moveTargetEntries, which is given only the
 * folder names. The items hold the model weakly, so an open menu neither keeps it alive nor runs a
 * move after it is gone.
 */
#include "gui/list/move_targets.h"

#include "app/app_model.h"
#include "gui/logic/message_menu_spec.h"
#include "sync/mail_action.h"

#include <QAction>
#include <QMenu>

namespace tolvex {

void MoveTargets::fill(QMenu& menu, const std::shared_ptr<AppModel>& model, Act act) {
    fill(menu, model, model->moveDestinations(), std::move(act));
}

void MoveTargets::fill(QMenu& menu, const std::shared_ptr<AppModel>& model,
                       const std::vector<StoredFolder>& destinations, Act act) {
    std::vector<std::string> names;
    names.reserve(destinations.size());
    for (const StoredFolder& folder : destinations) {
        names.push_back(folder.name);
    }
    const std::weak_ptr<AppModel> weak = model;
    for (const MessageMenuEntry& entry : moveTargetEntries(names)) {
        QAction* const item = menu.addAction(QString::fromStdString(entry.title));
        if (entry.kind == MessageMenuEntry::Kind::notice) {
            item->setEnabled(false);
            continue;
        }
        // Copied because the entries are destroyed when the loop ends, long before a click.
        const std::string folder = entry.folder;
        QObject::connect(item, &QAction::triggered, &menu, [weak, folder, act] {
            act([weak, folder] {
                if (const auto alive = weak.lock()) {
                    alive->perform(MailAction::move(folder));
                }
            });
        });
    }
}

} // namespace tolvex
