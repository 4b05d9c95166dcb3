#pragma once

// What a scanner remembers of its walk over the result pages, for the rules that need it. Each scanner holds one,
// so the rules themselves keep no state and one rules object can serve every scanner at once.
struct WalkState
{
    // The first pass after the scanner started records silently and reads the longer pages.
    bool initialPass = true;
    // The highest result-page number the walk has followed (Autobild and Pkw). Starts at 0 and only grows, across
    // passes too: a watch pass follows a paging link only to a page it has not reached before.
    int highestPageNumber = 0;
};
