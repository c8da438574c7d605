#pragma once

#include <QWidget>

#include <memory>

class QPushButton;

namespace tolvex {

class AppModel;

// How the app treats data received from Google, with the "Privacy Policy" link when the build names the
// product's site (opened in the browser with its ledger entry). Main thread.
class GoogleDataNoticeView final : public QWidget {
public:
    explicit GoogleDataNoticeView(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    // Null when there is no link.
    QPushButton* privacyLink() const { return privacyLink_; }

private:
    QPushButton* privacyLink_ = nullptr;
};

} // namespace tolvex
