/*
 * Shows the notice on Google data as a caption and, when the build value for the site host yields
 * a privacy address, a link button under it. Without an address the constructor returns early and
 * privacyLink_ stays null. A click hands the address to the model, which opens it in the browser.
 */
#include "gui/settings/google_data_notice_view.h"

#include "app/app_model.h"
#include "app/setup/google_data_notice.h"
#include "gui/settings/link_button.h"
#include "gui/settings/settings_form.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tolvex {

GoogleDataNoticeView::GoogleDataNoticeView(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent) {
    setObjectName("googleDataNotice");
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(SettingsForm::caption(QString::fromUtf8(GoogleDataNotice::text), this));
    const std::optional<std::string> address =
        GoogleDataNotice::privacyAddress(model->buildValue("TolvexSiteHost"));
    if (!address) {
        return;
    }
    privacyLink_ = new LinkButton(QString::fromUtf8(GoogleDataNotice::linkTitle), 11.5, this);
    privacyLink_->setObjectName("privacyLink");
    // Held weakly so that the button's connection does not keep the model alive; once the model is
    // gone a click does nothing.
    std::weak_ptr<AppModel> weak = model;
    connect(privacyLink_, &QPushButton::clicked, this, [weak, address] {
        if (const std::shared_ptr<AppModel> owner = weak.lock()) {
            owner->openInBrowser(*address, GoogleDataNotice::linkReason);
        }
    });
    column->addWidget(privacyLink_, 0, Qt::AlignLeft);
}

} // namespace tolvex
