/*
 * Derives all four flags from the model's state; until the accounts are loaded, hasAccounts is
 * ignored and the panes show.
 */
#include "gui/logic/root_layers.h"

namespace tolvex {

RootLayers RootLayers::of(bool showOnboarding, bool accountsLoaded, bool hasAccounts, bool showSearch) {
    RootLayers layers;
    layers.noAccountCard = accountsLoaded && !hasAccounts;
    layers.panes = !layers.noAccountCard;
    layers.searchPalette = showSearch && layers.panes;
    layers.onboarding = showOnboarding;
    return layers;
}

} // namespace tolvex
