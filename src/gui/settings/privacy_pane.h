#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace tolvex {

class AppModel;

// The settings window's Privacy pane: the switches for images and logos of verified senders, the senders
// whose images always load (each with Remove), and the notice on Google data while Google sign-in plays a
// part (the build can sign in with Google, or an account does). Main thread.
class PrivacyPane final : public QWidget {
public:
    // `imageSenders`: the store's allow list as the window read it.
    PrivacyPane(std::shared_ptr<AppModel> model, std::vector<std::string> imageSenders,
                QWidget* parent = nullptr);

    const std::vector<std::string>& imageSenders() const { return imageSenders_; }
    // The store's senders whose images load; none when there is no store or it cannot be read.
    static std::vector<std::string> storedImageSenders(const AppModel& model);
    // Whether the "Google account data" section is shown.
    bool showsGoogleSection() const;

    // As the Remove button of that sender's row.
    void removeSender(const std::string& address);

private:
    void showSenders();

    std::shared_ptr<AppModel> model_;
    std::vector<std::string> imageSenders_;
    QLabel* noSenders_;
    QVBoxLayout* senderRows_;
    QVBoxLayout* google_;
};

} // namespace tolvex
