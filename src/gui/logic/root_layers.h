// What the main window shows, from the model's state: the panes or the no-account card, with the search
// palette and the first-run pages laid over them. Qt-free.
#pragma once

namespace tolvex {

struct RootLayers {
    bool panes = false;
    bool noAccountCard = false;
    bool searchPalette = false;
    bool onboarding = false;

    bool operator==(const RootLayers&) const = default;

    // The no-account card only once the accounts file has been read and holds no account; the palette
    // never over that card; the onboarding over whatever lies below it.
    static RootLayers of(bool showOnboarding, bool accountsLoaded, bool hasAccounts, bool showSearch);
};

} // namespace tolvex
