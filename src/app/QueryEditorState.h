#pragma once

#include <QString>

// What the query editor reports back to the main window: the editor sets BrowserState to
// "finished" once it has captured a result page, whose address is CapturedUrl. The main window
// stores a query only when both are set.
struct QueryEditorState
{
    QString BrowserState;
    QString CapturedUrl;

    bool accepted() const { return BrowserState == QLatin1StringView("finished") && !CapturedUrl.isEmpty(); }
    void clear()
    {
        BrowserState.clear();
        CapturedUrl.clear();
    }
};
