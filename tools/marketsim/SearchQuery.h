#pragma once

#include <optional>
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

    // The value of the first parameter of that name (any letter case), undecoded; empty when absent.
    std::string_view value(std::string_view name) const;
    // That value decoded as a form sends it: "+" a blank, "%XX" the byte XX.
    std::string decoded(std::string_view name) const;
    // That value as a number from 1 to largestPageNumber (0 counts as 1); nullopt when absent or not all digits.
    std::optional<int> number(std::string_view name) const;

    // A link to a result page of this search, for an href attribute ("&" written "&amp;"): start (such as
    // "searchresults.html?") followed by every parameter, with pageName set to page. page 0: without pageName.
    // An empty pageName keeps every parameter as it is.
    std::string link(std::string_view start, std::string_view pageName, int page) const;

    static bool sameText(std::string_view a, std::string_view b);

private:
    static std::string_view name(std::string_view parameter);

    // Every parameter ("name=value"), undecoded, in the order sent.
    std::vector<std::string> m_parameters;
};
