#pragma once

#include "Catalogue.h"

#include <string>
#include <string_view>
#include <vector>

// The query string of a result-page request, kept as the client sent it: the links of the page repeat every
// parameter in its place and spelling, and change only the page number.
class SearchQuery
{
public:
    static constexpr int largestPageNumber = 1000000;

    explicit SearchQuery(std::string_view rawQuery);

    // 1 when absent or unreadable.
    int pageNumber() const;
    // Creation time, newest first, unless the query asks for another order.
    Catalogue::Order order() const;

    // The relative link to a result page of this search, for an href attribute ("&" written "&amp;"). page 0: the
    // search without a page number.
    std::string resultLink(int page) const;

private:
    static std::string_view name(std::string_view parameter);
    // The value of the first parameter of that name (any letter case), undecoded; empty when absent.
    std::string_view value(std::string_view name) const;

    // Every parameter ("name=value"), undecoded, in the order sent.
    std::vector<std::string> m_parameters;
};
