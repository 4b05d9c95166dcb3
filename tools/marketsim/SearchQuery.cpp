/*
 * Keeps a request's query string as undecoded "name=value" strings in the order sent, split once
 * by the constructor. value, decoded and number look up the first parameter whose name matches in
 * any letter case, and link writes the list back out for an href. value returns a view into the
 * stored strings, so it stays valid only while this SearchQuery lives. Only link escapes anything,
 * through appendForAttribute.
 */
#include "SearchQuery.h"

#include <algorithm>
#include <cctype>

namespace {

// What may stand in an href between double quotes and survive the page cleanup unchanged; everything else is
// percent-encoded, so a hostile query cannot break out of the attribute or the page.
void appendForAttribute(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, the blank, DEL and every byte above it, and the characters that could end
        // the quoted attribute or start markup are escaped, so '"' becomes "%22". '%' passes, so
        // an encoded "%20" stays as sent.
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&') {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
}

} // namespace

bool SearchQuery::sameText(std::string_view a, std::string_view b)
{
    // Lengths must match first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

SearchQuery::SearchQuery(std::string_view rawQuery)
{
    while (!rawQuery.empty()) {
        const std::size_t end = std::min(rawQuery.find('&'), rawQuery.size());
        const std::string_view parameter = rawQuery.substr(0, end);
        // Without a '&', end + 1 would pass the size, so the min keeps remove_prefix in range.
        // Empty pieces, as in "a=1&&b", are skipped below.
        rawQuery.remove_prefix(std::min(end + 1, rawQuery.size()));
        if (!parameter.empty())
            m_parameters.emplace_back(parameter);
    }
}

std::string_view SearchQuery::name(std::string_view parameter)
{
    return parameter.substr(0, parameter.find('='));
}

std::string_view SearchQuery::value(std::string_view name) const
{
    // The matched name has the length of the one asked for, so its value starts one past it. A
    // bare "b" has no '=', so min puts the start at the end and the value is empty.
    for (const std::string& parameter : m_parameters)
        if (sameText(SearchQuery::name(parameter), name))
            return std::string_view(parameter).substr(std::min(parameter.size(), name.size() + 1));
    return {};
}

std::string SearchQuery::decoded(std::string_view name) const
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const std::string_view text = value(name);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // Two hex digits make one byte: "%2F" gives 2*16+15 = 47. i then skips both digits.
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<int> SearchQuery::number(std::string_view name) const
{
    const std::string_view text = value(name);
    // At most seven digits keep the number below 10,000,000, inside int, so the loop cannot
    // overflow. After the loop, "0" clamps to 1.
    if (text.empty() || text.size() > 7)
        return std::nullopt;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return std::clamp(number, 1, largestPageNumber);
}

std::string SearchQuery::link(std::string_view start, std::string_view pageName, int page) const
{
    std::string link(start);
    bool first = true;
    bool pageWritten = false;
    const auto separate = [&link, &first] {
        if (!first)
            link.append("&amp;");
        first = false;
    };
    for (const std::string& parameter : m_parameters) {
        const bool isPage = !pageName.empty() && sameText(name(parameter), pageName);
        // Page 0 drops every page parameter, and once one has been rewritten, later ones are
        // dropped: "s=5&page=2&page=9" with page 4 gives "s=5&amp;page=4".
        if (isPage && (page == 0 || pageWritten))
            continue;
        separate();
        if (isPage) {
            appendForAttribute(link, name(parameter));
            link.append("=").append(std::to_string(page));
            pageWritten = true;
        } else {
            appendForAttribute(link, parameter);
        }
    }
    // With no page parameter in the query, one is added at the end: "s=5" with page 3 gives
    // "s=5&amp;page=3". pageName is not escaped here.
    if (!pageName.empty() && page > 0 && !pageWritten) {
        separate();
        link.append(pageName).append("=").append(std::to_string(page));
    }
    return link;
}
