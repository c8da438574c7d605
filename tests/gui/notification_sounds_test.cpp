// The notification sound choice: names from a sound folder, hints, and previews through a recording player.
#include "gui/recording_player.h"
#include "gui/system/notification_sounds.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using test::RecordingPlayer;

// Builds a folder of small files and checks how a sound choice becomes a list of names, hints for
// the notification and a preview. The player records what it is asked to play, so nothing has to
// be heard. The names come back sorted and without their ending, and "x.wav" is not among them.
TEST(NotificationSounds, ListsTheFolderAndTurnsTheChoiceIntoHintsAndPreviews) {
    const test::TempDir folder;
    for (const char* name : {"Pop.oga", "Bell.oga", "x.wav"}) {
        std::ofstream(folder / name) << "sound";
    }
    const auto player = std::make_shared<RecordingPlayer>();
    const NotificationSounds sounds(folder.path(), player);
    EXPECT_EQ(sounds.systemSoundNames(), (std::vector<std::string>{"Bell", "Pop"}));
    EXPECT_EQ(sounds.installSystemSound("Pop"), "Pop.oga");
    EXPECT_EQ(sounds.installSystemSound("x"), std::nullopt);

    const QVariantMap standard{{QStringLiteral("sound-name"), QStringLiteral("message-new-email")}};
    EXPECT_EQ(sounds.hints("default"), standard);
    EXPECT_EQ(sounds.hints("Unknown"), standard) << "an unknown name falls back to the default";
    EXPECT_EQ(sounds.hints("none"), (QVariantMap{{QStringLiteral("suppress-sound"), true}}));
    EXPECT_EQ(sounds.hints("Bell"), (QVariantMap{{QStringLiteral("sound-file"),
                                                  QString::fromStdString((folder / "Bell.oga").string())}}));

    for (const char* choice : {"none", "default", "Pop", "Unknown"}) {
        sounds.previewSound(choice);
    }
    // Four choices leave two records: "default" plays the event and "Pop" its file, while "none"
    // and "Unknown" play nothing, even though the hints for "Unknown" fall back to the default.
    EXPECT_EQ(player->played, (std::vector<std::string>{"event bell", "file Pop.oga"}));

    const NotificationSounds missing(folder / "absent", player);
    EXPECT_TRUE(missing.systemSoundNames().empty());
}

} // namespace
} // namespace tolvex
