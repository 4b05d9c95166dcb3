#pragma once

#include <cstddef>
#include <string>

// What real result pages carry around their listings: tag-manager and advertising script, a comment, white space.
// It is written once at start and only copied into each page, so a padded page costs the simulator no more than a
// copy; none of it resembles anything a reader of listings looks for.
class PagePadding
{
public:
    static constexpr std::size_t largestBytes = 4000000;

    // bytes: exactly how many bytes every result page gains; 0 leaves pages as they are.
    explicit PagePadding(std::size_t bytes);

    // Puts the padding right after the page's <body> line; a page without <body> is left as it is.
    void insertInto(std::string& page) const;

private:
    std::string m_text;
};
