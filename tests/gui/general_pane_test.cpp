// The General pane: the notification row by permission, sounds through a recording player, stored values
// outside the lists, and the labels.
#include "gui/recording_player.h"
#include "gui/settings/general_pane.h"
#include "gui/settings_fixture.h"
#include "gui/system/notification_sounds.h"
#include "support/temp_dir.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <fstream>
#include <sstream>

namespace tolvex {
namespace {

using test::RecordingPlayer;

// Builds the General pane on a notifier whose status the test sets, a temporary folder of sounds
// and a player that records instead of playing. A test prepares the permission or the stored
// settings, calls pane() to build and show the pane, and then works its controls, found by object
// name. What the pane did is read from the defaults, the settings file, the player's list and the
// counters.
class GeneralPaneTest : public test::SettingsTest {
protected:
    void SetUp() override {
        test::SettingsTest::SetUp();
        // The content is not real audio, as the recording player only notes what it was asked to
        // play. The files exist before NotificationSounds is given the folder.
        for (const char* name : {"Pop.oga", "Bell.oga"}) {
            std::ofstream(soundFolder_ / name) << "sound";
        }
        sounds_ = std::make_shared<NotificationSounds>(soundFolder_.path(), player_);
    }

    // Shows the pane and lets pending work settle, so the permission status has been read when the
    // caller looks. Opening the system's settings only raises a counter.
    std::unique_ptr<GeneralPane> pane() {
        GeneralPane::Ports ports;
        ports.notifier = notifier_;
        ports.sounds = sounds_;
        ports.openNotificationSettings = [this] { ++opened_; };
        auto made = std::make_unique<GeneralPane>(fixture_.loop, fixture_.defaults, std::move(ports));
        made->show();
        settle();
        return made;
    }

    // A missing label fails here instead of silently clearing the choice. The activated signal is
    // emitted by hand because setCurrentIndex does not send it, and the tests need it to count as
    // a user's choice.
    static void choose(QComboBox* combo, const QString& label) {
        const int index = combo->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Gives the whole file as text, so that any rewrite that changes it shows in a comparison. A
    // file that cannot be opened gives an empty string.
    std::string settingsFile() const {
        std::ifstream file(fixture_.defaults.file());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    test::TempDir soundFolder_;
    std::shared_ptr<RecordingPlayer> player_ = std::make_shared<RecordingPlayer>();
    std::shared_ptr<NotificationSounds> sounds_;
    int opened_ = 0;
};

// A null `shown` stands for a hidden status label. The three forms of granted permission must look
// the same.
TEST_F(GeneralPaneTest, NotificationRowFollowsThePermission) {
    struct Case {
        NotificationAuthorization status;
        const char* shown;
        const char* button;
        bool deniedCaption;
    };
    const Case cases[] = {
        {NotificationAuthorization::notDetermined, nullptr, "Allow Notifications", false},
        {NotificationAuthorization::denied, "Off", "Open Settings", true},
        {NotificationAuthorization::authorized, "On", "Open Settings", false},
        {NotificationAuthorization::provisional, "On", "Open Settings", false},
        {NotificationAuthorization::ephemeral, "On", "Open Settings", false},
    };
    for (const Case& c : cases) {
        // Set before the pane is built, since each case checks what a fresh pane shows.
        notifier_->status = c.status;
        const auto made = pane();
        SCOPED_TRACE(c.button);
        auto* status = made->findChild<QLabel*>("notificationStatus");
        EXPECT_EQ(status->isVisible(), c.shown != nullptr);
        if (c.shown) {
            EXPECT_EQ(status->text(), c.shown);
        }
        EXPECT_EQ(made->findChild<QPushButton*>("notificationButton")->text(), c.button);
        EXPECT_EQ(made->findChild<QLabel*>("notificationCaption")->text().startsWith("The system has"),
                  c.deniedCaption);
    }
}

TEST_F(GeneralPaneTest, AllowingAsksOnceThenShowsTheStatusReadAfterwards) {
    const auto made = pane();
    auto* button = made->findChild<QPushButton*>("notificationButton");
    // The pane is already showing the undecided state; the new status becomes visible only because
    // it is read again after the request.
    notifier_->status = NotificationAuthorization::authorized;
    button->click();
    settle();
    EXPECT_EQ(notifier_->requests, 1);
    EXPECT_EQ(made->findChild<QLabel*>("notificationStatus")->text(), "On");
    // The same button now opens the settings, so the number of requests stays at 1 while `opened_`
    // goes from 0 to 1.
    button->click();
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(notifier_->requests, 1);
}

TEST_F(GeneralPaneTest, SoundsPreviewOnlyWhenChosen) {
    const auto made = pane();
    EXPECT_TRUE(player_->played.empty()) << "showing the pane played a sound";
    auto* sound = made->findChild<QComboBox*>("sound");
    EXPECT_EQ(sound->currentText(), "System Default");
    // The separator counts as an item: two fixed choices, one separator and two files make 5.
    EXPECT_EQ(sound->count(), 5) << "System Default, None, a separator, Bell, Pop";

    // Choosing silence is stored like any other choice but plays nothing.
    choose(sound, "None");
    EXPECT_TRUE(player_->played.empty());
    EXPECT_EQ(fixture_.defaults.stringForKey("notificationSound"), "none");
    choose(sound, "System Default");
    EXPECT_EQ(player_->played, std::vector<std::string>{"event bell"});
    choose(sound, "Pop");
    // The file is played under its full name, while the setting holds the name without the
    // extension.
    EXPECT_EQ(player_->played.back(), "file Pop.oga");
    EXPECT_EQ(fixture_.defaults.stringForKey("notificationSound"), "Pop");
}

TEST_F(GeneralPaneTest, StoredValuesOutsideTheListsShowNoChoiceAndStayAsTheyAre) {
    fixture_.defaults.set("undoWindowSeconds", 15);
    fixture_.defaults.set("followUpDays", 4);
    fixture_.defaults.set("notificationSound", "Gone");
    const std::string before = settingsFile();
    {
        // The inner scope destroys the pane before the file is compared, so a write made while
        // closing would be noticed too.
        const auto made = pane();
        EXPECT_EQ(made->findChild<QComboBox*>("undoWindow")->currentIndex(), -1);
        EXPECT_EQ(made->findChild<QComboBox*>("followUpDays")->currentIndex(), -1);
        EXPECT_EQ(made->findChild<QComboBox*>("sound")->currentIndex(), -1);
    }
    EXPECT_EQ(settingsFile(), before);

    const auto made = pane();
    auto* undo = made->findChild<QComboBox*>("undoWindow");
    // The fourth entries are still the regular ones, so the stored 15 and 4 were not slipped into
    // the lists.
    EXPECT_EQ(undo->itemText(3), "60 seconds");
    EXPECT_EQ(made->findChild<QComboBox*>("followUpDays")->itemText(3), "7 days");
    choose(undo, "30 seconds");
    // The JSON library compares numbers by value, so this would also accept a stored integer 30.
    EXPECT_EQ(fixture_.defaults.value("undoWindowSeconds"), nlohmann::json(30.0));
    choose(made->findChild<QComboBox*>("followUpDays"), "5 days");
    EXPECT_EQ(fixture_.defaults.value("followUpDays"), nlohmann::json(5));
}

// Relies on the fixture starting with neither setting stored.
TEST_F(GeneralPaneTest, NothingStoredSelectsTheDefaults) {
    const auto made = pane();
    EXPECT_EQ(made->findChild<QComboBox*>("undoWindow")->currentText(), "10 seconds");
    EXPECT_EQ(made->findChild<QComboBox*>("followUpDays")->currentText(), "3 days");
}

} // namespace
} // namespace tolvex
