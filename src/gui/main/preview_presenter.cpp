/*
 * Follows the model's previewURL and keeps at most one PreviewWindow open for it, replacing the
 * window when the path changes and dismissing it when the path is cleared.
 */
#include "gui/main/preview_presenter.h"

#include "app/app_model.h"
#include "gui/main/preview_window.h"
#include "gui/model_watch.h"

#include <QPointer>
#include <QWidget>

namespace tolvex {

void presentPreview(QWidget* window, std::shared_ptr<AppModel> model) {
    // Held on the heap so that each run of the callback finds the window left by the run before.
    // The QPointer turns null when that window deletes itself.
    auto shown = std::make_shared<QPointer<PreviewWindow>>();
    ModelWatch::watch(window, [window, model, shown] {
        const std::optional<std::filesystem::path>& wanted = model->previewURL.get();
        // Going from file A to B dismisses A rather than closing it as the user would, so A's
        // callback cannot wipe the newly set B.
        if (*shown && (!wanted || (*shown)->file() != *wanted)) {
            (*shown)->dismiss();
            *shown = nullptr;
        }
        if (wanted && !*shown) {
            // Closing the preview clears the model's file, which then removes the temporary copy.
            std::weak_ptr<AppModel> weak = model;
            *shown = new PreviewWindow(
                *wanted,
                [weak] {
                    if (const auto owner = weak.lock()) {
                        owner->previewURL = std::nullopt;
                    }
                },
                window);
            (*shown)->show();
            (*shown)->raise();
        }
    });
}

} // namespace tolvex
