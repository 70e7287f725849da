// The one way into a search for every mode: which search the settings
// choose, the tables it starts from, and the search itself.
#include "config/settings.h"
#include "search/search.h"

bool strongSearchChosen() { return strong_search_on != 0; }
void chooseStrongSearch() { strong_search_on = 1; }

void prepareSearchTables() {
    if (strongSearchChosen())
        prepareStrongTables();
    else
        clearSearchTables();
}

int searchPosition(const SearchLimits &limits) {
    return strongSearchChosen() ? strongRootSearch(limits) : rootSearch(limits);
}
